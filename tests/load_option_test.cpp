// Decoding load options and BootOrder from efivarfs file bytes: the fields, the bounds
// checks, and the variable file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pathtext/load_option.h"
#include "tests/support/text_util.h"

namespace {

// efivarfs attributes (non-volatile, boot service and runtime access: 07000000), then
// the load option. "Linux" is 4C00 6900 6E00 7500 7800 and its 0.
const char* const EfivarfsAttributes = "07000000 ";
const char* const Linux = "4C0069006E0075007800 0000 ";
// Pci(0x2,0x0) and the end node: 10 bytes.
const char* const PciPath = "010106000002 7FFF0400 ";

struct DecodeCase {
  std::string Name;
  std::string Hex;  // the load option, without the efivarfs attributes
  uint32_t Attributes;
  bool Active;
  std::string Description;
  std::string PathHex;
  std::string OptionalHex;
};

TEST(LoadOption, DecodesEveryField) {
  const std::vector<DecodeCase> Cases = {
      {"active, no optional data", std::string("01000000 0A00 ") + Linux + PciPath, 1, true, "Linux",
       "0101060000027FFF0400", ""},
      {"inactive, optional data", std::string("00000000 0A00 ") + Linux + PciPath + "0102FF", 0, false, "Linux",
       "0101060000027FFF0400", "0102FF"},
      // Only bit 0 says active; the other attribute bits are kept as they are.
      {"hidden and active", "09000000 0A00 0000 " + std::string(PciPath), 9, true, "", "0101060000027FFF0400", ""},
      {"category bits, inactive", "00010000 0A00 0000 " + std::string(PciPath), 0x100, false, "",
       "0101060000027FFF0400", ""},
      // The path list length decides where the optional data starts, whatever the bytes.
      {"two paths in the list", std::string("01000000 1400 ") + Linux + PciPath + PciPath + "AA", 1, true, "Linux",
       "0101060000027FFF04000101060000027FFF0400", "AA"},
      {"empty path list", "01000000 0000 0000 BBCC", 1, true, "", "", "BBCC"},
  };
  for (const DecodeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name + ": " + Case.Hex);
    LoadOptionResult Result = DecodeLoadOptionFile(BytesFromHex(EfivarfsAttributes + Case.Hex));
    ASSERT_TRUE(Result.Ok) << Result.Error;
    EXPECT_EQ(Result.Option.Attributes, Case.Attributes);
    EXPECT_EQ(Result.Option.Active(), Case.Active);
    EXPECT_EQ(Narrow(Result.Option.Description), Case.Description);
    EXPECT_EQ(HexFromBytes(Result.Option.FilePathList), Case.PathHex);
    EXPECT_EQ(HexFromBytes(Result.Option.OptionalData), Case.OptionalHex);
  }
}

struct MalformedCase {
  std::string Hex;  // the whole efivarfs file
  std::string Error;
};

// Every field is checked against the file's size; a malformed option names where it fails.
TEST(LoadOption, RefusesMalformedOptions) {
  const std::vector<MalformedCase> Cases = {
      {"", "file of 0 bytes is shorter than the 4 bytes of attributes"},
      {"070000", "file of 3 bytes is shorter than the 4 bytes of attributes"},
      {"07000000", "load option of 0 bytes is shorter than its 6-byte header"},
      {"07000000 01000000 0A", "load option of 5 bytes is shorter than its 6-byte header"},
      // No 0 unit after the description, with and without an odd last byte.
      {"07000000 01000000 0A00", "description starting at byte offset 6 has no terminating 0 within the 6 bytes of "
                                 "the load option"},
      {"07000000 01000000 0A00 4C006900", "description starting at byte offset 6 has no terminating 0 within the 10 "
                                          "bytes of the load option"},
      {"07000000 01000000 0A00 4C0000", "description starting at byte offset 6 has no terminating 0 within the 9 "
                                        "bytes of the load option"},
      // The path list claims more bytes than are left.
      {std::string("07000000 01000000 0B00 ") + Linux + PciPath,
       "file path list at byte offset 18 (11 bytes) runs past the end of the 28 bytes of the load option"},
      {"07000000 01000000 FFFF 0000", "file path list at byte offset 8 (65535 bytes) runs past the end of the 8 bytes "
                                      "of the load option"},
  };
  for (const MalformedCase& Case : Cases) {
    SCOPED_TRACE(Case.Hex);
    LoadOptionResult Result = DecodeLoadOptionFile(BytesFromHex(Case.Hex));
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Error, Case.Error);
  }
}

TEST(LoadOption, ReadsBootOrder) {
  struct OrderCase {
    std::string Hex;
    std::vector<uint16_t> Order;
  };
  for (const OrderCase& Case : std::vector<OrderCase>{{"07000000 0300 0100 A000 FFFF", {3, 1, 0xA0, 0xFFFF}},
                                                      {"07000000", {}}}) {
    SCOPED_TRACE(Case.Hex);
    BootOrderResult Result = DecodeBootOrderFile(BytesFromHex(Case.Hex));
    ASSERT_TRUE(Result.Ok) << Result.Error;
    EXPECT_EQ(Result.Order, Case.Order);
  }
  for (const MalformedCase& Case :
       std::vector<MalformedCase>{{"0700", "file of 2 bytes is shorter than the 4 bytes of attributes"},
                                  {"07000000 010002", "BootOrder holds 3 bytes, not a whole number of 16-bit entries"}}) {
    SCOPED_TRACE(Case.Hex);
    BootOrderResult Result = DecodeBootOrderFile(BytesFromHex(Case.Hex));
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Error, Case.Error);
  }
}

TEST(LoadOption, NamesTheVariableFiles) {
  EXPECT_EQ(GlobalVariableFileName("BootOrder"), "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c");
  EXPECT_EQ(BootOptionName(0x0001), "Boot0001");
  EXPECT_EQ(BootOptionName(0x00A0), "Boot00A0");
  EXPECT_EQ(BootOptionName(0xFFFF), "BootFFFF");
  EXPECT_EQ(GlobalVariableFileName(BootOptionName(0x1F)), "Boot001F-8be4df61-93ca-11d2-aa0d-00e098032b8c");
}

}  // namespace
