// U-Boot's ubootefi.var read back: a file as U-Boot lays it out, field by field, and
// each way a file can be cut or damaged refused with its own reason. regpublish decode
// and check read such files from the user, so none may be read past its bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "host/common/guid_text.h"
#include "host/uboot/uboot_variable_file.h"
#include "platform/guids.h"

namespace {

void Put16(std::vector<uint8_t>* Bytes, uint16_t Value) {
  Bytes->push_back(static_cast<uint8_t>(Value));
  Bytes->push_back(static_cast<uint8_t>(Value >> 8));
}

void Put32(std::vector<uint8_t>* Bytes, uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Bytes->push_back(static_cast<uint8_t>(Value >> Shift));
}

void Put32At(std::vector<uint8_t>* Bytes, size_t Offset, uint32_t Value) {
  for (int Index = 0; Index < 4; Index++) (*Bytes)[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
}

// One variable as U-Boot stores it: data length, attributes, time, GUID, the name with
// its 0 unit, the data; padded with zeros to the next multiple of 8 when Pad is set.
std::vector<uint8_t> Entry(const std::u16string& Name, const EFI_GUID& Guid, uint32_t Attributes, uint64_t Time,
                           const std::vector<uint8_t>& Data, bool Pad = true) {
  std::vector<uint8_t> Bytes;
  Put32(&Bytes, static_cast<uint32_t>(Data.size()));
  Put32(&Bytes, Attributes);
  Put32(&Bytes, static_cast<uint32_t>(Time));
  Put32(&Bytes, static_cast<uint32_t>(Time >> 32));
  Put32(&Bytes, Guid.Data1);
  Put16(&Bytes, Guid.Data2);
  Put16(&Bytes, Guid.Data3);
  Bytes.insert(Bytes.end(), Guid.Data4, Guid.Data4 + 8);
  for (char16_t Unit : Name) Put16(&Bytes, Unit);
  Put16(&Bytes, 0);
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  while (Pad && Bytes.size() % 8 != 0) Bytes.push_back(0);
  return Bytes;
}

// The 24-byte header (8 reserved bytes, the magic, the length, the CRC32 of the
// variables) in front of Body; the length covers the header and Body.
std::vector<uint8_t> File(const std::vector<uint8_t>& Body) {
  std::vector<uint8_t> Bytes(8, 0);
  for (char Character : std::string("UbEfiVa\x01", 8)) Bytes.push_back(static_cast<uint8_t>(Character));
  Put32(&Bytes, static_cast<uint32_t>(24 + Body.size()));
  Put32(&Bytes, Crc32(Body.data(), Body.size()));
  Bytes.insert(Bytes.end(), Body.begin(), Body.end());
  return Bytes;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> First, const std::vector<uint8_t>& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// The check value every CRC32 of this kind gives for the nine digits.
TEST(UbootVariableFileCrc32, GivesTheCheckValue) {
  const char Digits[] = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(Digits), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(UbootVariableFileParse, ReadsEachVariableInFileOrder) {
  // "WRDD" ends 8-aligned only after padding; "BRDS" is the last one, unpadded; an empty
  // variable's data is empty.
  const std::vector<uint8_t> Body =
      Joined(Joined(Entry(u"WRDD", WirelessVendorGuid, 7, 0x1122334455667788, {0x00, 0x25, 0x2C}),
                    Entry(u"E", PlatformSetupGuid, 3, 0, {})),
             Entry(u"BRDS", BluetoothVendorGuid, 7, 0, {1, 2, 3, 4, 5, 6, 7, 8}, false));
  // Bytes past the length (U-Boot's file may be longer than what it counts) are not read.
  const std::vector<uint8_t> Bytes = Joined(File(Body), {0xEE, 0xEE});
  UbootVariableFile Read = ParseUbootVariableFile(Bytes);
  ASSERT_TRUE(Read.Ok) << Read.Error;
  ASSERT_EQ(Read.Variables.size(), 3u);
  EXPECT_EQ(Read.Variables[0].Name, u"WRDD");
  EXPECT_EQ(GuidText(Read.Variables[0].Guid), "92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
  EXPECT_EQ(Read.Variables[0].Attributes, 7u);
  EXPECT_EQ(Read.Variables[0].Time, 0x1122334455667788u);
  EXPECT_EQ(Read.Variables[0].Data, (std::vector<uint8_t>{0x00, 0x25, 0x2C}));
  EXPECT_EQ(Read.Variables[1].Name, u"E");
  EXPECT_EQ(GuidText(Read.Variables[1].Guid), "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9");
  EXPECT_EQ(Read.Variables[1].Attributes, 3u);
  EXPECT_TRUE(Read.Variables[1].Data.empty());
  EXPECT_EQ(Read.Variables[2].Name, u"BRDS");
  EXPECT_EQ(GuidText(Read.Variables[2].Guid), "42780dd5-9a7d-404c-80e4-7f7094360394");
  EXPECT_EQ(Read.Variables[2].Data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  UbootVariableFile Empty = ParseUbootVariableFile(File({}));
  EXPECT_TRUE(Empty.Ok) << Empty.Error;
  EXPECT_TRUE(Empty.Variables.empty());
}

// Every refusal names its reason and where; the variable rows keep a correct CRC32, so
// that the bound they break is what refuses them.
TEST(UbootVariableFileParse, RefusesACutOrDamagedFileWithItsReason) {
  const std::vector<uint8_t> Splc = Entry(u"SPLC", WirelessVendorGuid, 7, 0, {0x00, 0xD0, 0x07, 0x00, 0x00});
  const std::vector<uint8_t> EmptyFile = File({});
  std::vector<uint8_t> BadMagic = File(Splc);
  BadMagic[15] = 2;
  std::vector<uint8_t> LengthShort = File({});
  Put32At(&LengthShort, 16, 23);
  std::vector<uint8_t> LengthLong = File(Splc);
  Put32At(&LengthLong, 16, static_cast<uint32_t>(LengthLong.size() + 1));
  std::vector<uint8_t> LengthHuge = File(Splc);
  Put32At(&LengthHuge, 16, 0xFFFFFFFF);
  std::vector<uint8_t> BadCrc = File(Splc);
  BadCrc[24 + 32] ^= 0x01;  // the name's first byte, after the CRC32 was taken
  // A name whose 0 unit is missing: the last unit before the data is made 'X'.
  std::vector<uint8_t> Unended = Entry(u"SPLC", WirelessVendorGuid, 7, 0, {}, false);
  Unended[Unended.size() - 2] = 'X';
  std::vector<uint8_t> DataLong = Entry(u"SPLC", WirelessVendorGuid, 7, 0, {1, 2, 3}, false);
  Put32At(&DataLong, 0, 4);
  const std::vector<uint8_t> HeaderCut(Splc.begin(), Splc.begin() + 31);
  // An odd number of name bytes before the length: half a unit left.
  const std::vector<uint8_t> HalfUnit(Splc.begin(), Splc.begin() + 33);

  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Error;
  } Rows[] = {
      {"empty", {}, "0 bytes, shorter than the 24-byte header"},
      {"cut in the header", std::vector<uint8_t>(EmptyFile.begin(), EmptyFile.begin() + 23),
       "23 bytes, shorter than the 24-byte header"},
      {"another magic", BadMagic, "no \"UbEfiVa\\x01\" magic at byte offset 8"},
      {"length shorter than the header", LengthShort, "length 23 at byte offset 16 does not fit the file's 24 bytes"},
      {"length one past the file", LengthLong,
       "length " + std::to_string(LengthLong.size() + 1) + " at byte offset 16 does not fit the file's " +
           std::to_string(LengthLong.size()) + " bytes"},
      {"length 0xFFFFFFFF", LengthHuge,
       "length 4294967295 at byte offset 16 does not fit the file's " + std::to_string(LengthHuge.size()) + " bytes"},
      {"a changed byte under the CRC32", BadCrc,
       "CRC32 " + std::to_string(BadCrc[20] | BadCrc[21] << 8 | BadCrc[22] << 16 | uint32_t{BadCrc[23]} << 24) +
           " at byte offset 20, but the variables give "},
      {"a variable's header cut", File(HeaderCut), "variable at byte offset 24 runs past the length"},
      {"half a name unit", File(HalfUnit), "name of the variable at byte offset 24 is not ended within the length"},
      {"a name without its 0", File(Unended), "name of the variable at byte offset 24 is not ended within the length"},
      {"data past the length", File(DataLong),
       "data of the variable at byte offset 24 (4 bytes) runs past the length"},
      {"the second variable's data past the length", File(Joined(Splc, DataLong)),
       "data of the variable at byte offset " + std::to_string(24 + Splc.size()) + " (4 bytes) runs past the length"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.What);
    UbootVariableFile Read = ParseUbootVariableFile(Row.Bytes);
    EXPECT_FALSE(Read.Ok);
    EXPECT_EQ(Read.Error.substr(0, Row.Error.size()), Row.Error);
    EXPECT_TRUE(Read.Variables.empty());
  }
}

}  // namespace
