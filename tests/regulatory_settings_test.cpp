// FillRegulatorySettings: the default record byte for byte, and each field's Setup offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "regulatory/settings.h"
#include "tests/support/text_util.h"

namespace {

std::string RecordHex(const RegulatorySettings& Settings) { return HexFromBytes(&Settings, sizeof(Settings)); }

TEST(RegulatorySettings, DefaultRecordByteForByte) {
  RegulatorySettings Settings;
  std::memset(&Settings, 0xA5, sizeof(Settings));  // every byte must be written
  FillRegulatorySettings(&Settings, nullptr);
  const std::string Expected = "07D00730750000323232320750" "41" + std::string(43 * 2, '0') +
                               "FF0000FF0000FF0000FF0000FF0000FF0000" + "02" + std::string(7 * 2, '0');
  EXPECT_EQ(RecordHex(Settings), Expected);
  // The record is packed, so its multi-byte fields are misaligned: read them by value
  // (a reference to one, as EXPECT_EQ binds, would be a misaligned access).
  const UINT16 SplcValue16 = Settings.SplcValue16;
  const UINT32 SplcValue32 = Settings.SplcValue32;
  const UINT16 WrddValue = Settings.WrddValue;
  EXPECT_EQ(SplcValue16, 2000);
  EXPECT_EQ(SplcValue32, 30000u);
  EXPECT_EQ(WrddValue, 0x4150);
}

TEST(RegulatorySettings, FieldsSitAtTheirRecordOffsets) {
  struct Row {
    const char* Field;
    size_t Offset;
    size_t Expected;
  };
  const std::vector<Row> Rows = {
      {"SplcSelector", offsetof(RegulatorySettings, SplcSelector), 0},
      {"SplcValue16", offsetof(RegulatorySettings, SplcValue16), 1},
      {"SplcValue32", offsetof(RegulatorySettings, SplcValue32), 3},
      {"WandData", offsetof(RegulatorySettings, WandData), 7},
      {"WrddSelector", offsetof(RegulatorySettings, WrddSelector), 11},
      {"WrddValue", offsetof(RegulatorySettings, WrddValue), 12},
      {"WrdsData", offsetof(RegulatorySettings, WrdsData), 14},
      {"EwrdData", offsetof(RegulatorySettings, EwrdData), 25},
      {"WgdsData", offsetof(RegulatorySettings, WgdsData), 57},
      {"SadsValue", offsetof(RegulatorySettings, SadsValue), 75},
      {"BrdsData", offsetof(RegulatorySettings, BrdsData), 76},
  };
  for (const Row& Field : Rows) {
    EXPECT_EQ(Field.Offset, Field.Expected) << Field.Field;
  }
}

// Setup bytes numbered by offset, so each record byte shows which Setup byte it copied.
std::vector<UINT8> NumberedSetup() {
  std::vector<UINT8> Setup(PlatformSetupSize);
  for (size_t Offset = 0; Offset < Setup.size(); Offset++) {
    Setup[Offset] = static_cast<UINT8>(Offset * 7 + 3);
  }
  return Setup;
}

TEST(RegulatorySettings, EachRecordByteComesFromItsSetupOffset) {
  std::vector<UINT8> Setup = NumberedSetup();
  RegulatorySettings Settings;
  std::memset(&Settings, 0xA5, sizeof(Settings));
  FillRegulatorySettings(&Settings, Setup.data());
  // Record offset -> Setup offset, byte by byte.
  std::vector<size_t> SourceOf;
  auto Run = [&](size_t SetupOffset, size_t Width) {
    for (size_t Index = 0; Index < Width; Index++) SourceOf.push_back(SetupOffset + Index);
  };
  Run(0x442, 1);   // SplcSelector
  Run(0x443, 2);   // SplcValue16
  Run(0x445, 4);   // SplcValue32
  Run(0x449, 4);   // WandData
  Run(0x44D, 1);   // WrddSelector
  Run(0x44E, 2);   // WrddValue
  Run(0x453, 61);  // WrdsData, EwrdData, WgdsData
  Run(0x51B, 1);   // SadsValue
  Run(0x492, 5);   // BrdsData 0-4
  Run(0x51C, 2);   // BrdsData 5-6
  ASSERT_EQ(SourceOf.size(), sizeof(RegulatorySettings));
  const UINT8* Record = reinterpret_cast<const UINT8*>(&Settings);
  for (size_t Offset = 0; Offset < SourceOf.size(); Offset++) {
    EXPECT_EQ(Record[Offset], Setup[SourceOf[Offset]]) << "record offset " << Offset;
  }
}

TEST(RegulatorySettings, AnAllZeroSetupGivesAnAllZeroRecord) {
  // Zero selectors stay 0: a Setup image is copied, never replaced by defaults.
  std::vector<UINT8> Setup(PlatformSetupSize, 0);
  RegulatorySettings Settings;
  std::memset(&Settings, 0xA5, sizeof(Settings));
  FillRegulatorySettings(&Settings, Setup.data());
  EXPECT_EQ(RecordHex(Settings), std::string(83 * 2, '0'));
}

TEST(RegulatorySettings, TheIgnoredSetupBytesHaveNoEffect) {
  std::vector<UINT8> Setup = NumberedSetup();
  RegulatorySettings Plain;
  FillRegulatorySettings(&Plain, Setup.data());
  for (size_t Offset : {0x450, 0x451, 0x452, 0x490, 0x491}) {
    Setup[Offset] ^= 0xFF;
  }
  RegulatorySettings Changed;
  FillRegulatorySettings(&Changed, Setup.data());
  EXPECT_EQ(RecordHex(Changed), RecordHex(Plain));
}

}  // namespace
