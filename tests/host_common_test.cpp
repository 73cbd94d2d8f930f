// The shared host helpers: hexadecimal texts, GUID texts, the message escapers and the
// little-endian reads, each against a table of inputs and exact outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"

namespace {

TEST(HostHexText, BytesAndNumbers) {
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{}), "");
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{0x0A, 0x1B, 0xFF}), "0A1BFF");
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{0x0A, 0x1B, 0xFF}, /*LowerCase=*/true), "0a1bff");
  EXPECT_EQ(HexNumber(0), "0x0");
  EXPECT_EQ(HexNumber(0x8664), "0x8664");
  EXPECT_EQ(HexNumber(0x800000000000000Eull), "0x800000000000000E");
  EXPECT_EQ(HexNumber(0xABCull, /*LowerCase=*/true), "0xabc");
}

TEST(HostHexText, ReadsDigitsIntoBytes) {
  struct Case {
    std::string Text;
    bool Ok;
    std::vector<uint8_t> Bytes;
    std::string Error;
  };
  const Case Cases[] = {
      {"", true, {}, ""},
      {" \t\r\n", true, {}, ""},
      {"0a0B", true, {0x0A, 0x0B}, ""},
      {"0101 0600\n", true, {0x01, 0x01, 0x06, 0x00}, ""},
      {"0 1", true, {0x01}, ""},  // blanks may stand inside a byte too
      {"ABC", false, {}, "odd number of hexadecimal digits (3)"},
      {"00G0", false, {}, "bad hexadecimal digit 'G' at character 2"},
      {"0x10", false, {}, "bad hexadecimal digit 'x' at character 1"},
      {"00\x01", false, {}, "bad hexadecimal digit a control or non-ASCII byte at character 2"},
      {"\xC3\xA9", false, {}, "bad hexadecimal digit a control or non-ASCII byte at character 0"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE("text \"" + EscapeControlCharacters(Row.Text) + "\"");
    std::vector<uint8_t> Bytes;
    std::string Error;
    ASSERT_EQ(BytesOfHexText(Row.Text, &Bytes, &Error), Row.Ok);
    if (Row.Ok) {
      EXPECT_EQ(Bytes, Row.Bytes);
    } else {
      EXPECT_EQ(Error, Row.Error);
    }
  }
}

TEST(HostGuidText, TextAndBack) {
  const EFI_GUID Guid = {0x92DAAF2F, 0xC02B, 0x455B, {0xB2, 0xEC, 0xF5, 0xA3, 0x59, 0x4F, 0x4A, 0xEA}};
  EXPECT_EQ(GuidText(Guid), "92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
  std::optional<EFI_GUID> Back = GuidFromText("92daaf2f-c02b-455b-b2ec-f5a3594f4aea", false);
  ASSERT_TRUE(Back);
  EXPECT_TRUE(SameGuid(*Back, Guid));
  EXPECT_FALSE(GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", false));
  ASSERT_TRUE(GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", true));
  EXPECT_TRUE(SameGuid(*GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", true), Guid));
  for (const char* Bad : {"92daaf2f-c02b-455b-b2ec-f5a3594f4ae", "92daaf2f-c02b-455b-b2ec-f5a3594f4aeaa",
                          "92daaf2fc-02b-455b-b2ec-f5a3594f4aea", "92daaf2f-c02b-455b-b2ec-f5a3594f4aeg",
                          "92daaf2f-c02b-455b-b2ec+f5a3594f4aea"}) {
    EXPECT_FALSE(GuidFromText(Bad, true)) << Bad;
  }
}

TEST(HostMessageText, EachEscaperKeepsALineALine) {
  EXPECT_EQ(EscapeControlCharacters("a\nb\x7F" "c\xC3\xA9\\"), "a\\x0ab\\x7fc\xC3\xA9\\");
  EXPECT_EQ(QuotedVariableName(u"Boot\n\"\\\u00e9"), "\"Boot\\u000a\\u0022\\u005c\\u00e9\"");
  EXPECT_EQ(QuotedVariableName(u""), "\"\"");
  EXPECT_EQ(EscapeToPrintableAscii(std::string("a\nb\\\xFF\0", 6)), "a\\x0Ab\\x5C\\xFF\\x00");
  EXPECT_EQ(MaskControlCharacters("", 60), "\"\"");
  EXPECT_EQ(MaskControlCharacters("a\x1B[2J\x7F", 60), "a?[2J?");
  EXPECT_EQ(MaskControlCharacters("abcdef", 3), "abc...");
  EXPECT_EQ(MaskControlCharacters("abc", 3), "abc");
  EXPECT_EQ(JsonString("say \"hi\"\\\n\x01\xC3\xA9"), "\"say \\\"hi\\\"\\\\\\u000a\\u0001\xC3\xA9\"");
}

TEST(HostLittleEndian, ReadsEachWidth) {
  const uint8_t Bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(ReadLittleEndian16(Bytes), 0x0201u);
  EXPECT_EQ(ReadLittleEndian32(Bytes), 0x04030201u);
  EXPECT_EQ(ReadLittleEndian64(Bytes), 0xF807060504030201ull);
  EXPECT_EQ(ReadLittleEndian16(Bytes + 6), 0xF807u);
}

}  // namespace
