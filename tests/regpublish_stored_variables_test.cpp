// regpublish decode, check and make-setup run as a user runs them, against fixed bytes:
// a store whose files are written out here byte for byte, not by the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/guid_text.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"
#include "tests/support/tool_run.h"

namespace {

ToolRun Regpublish(const std::vector<std::string>& Arguments, const std::filesystem::path& Scratch) {
  return RunTool(REGPUBLISH_PATH, Arguments, Scratch);
}

std::vector<uint8_t> Hex(const std::string& Text) {
  std::vector<uint8_t> Bytes;
  for (size_t Index = 0; Index + 1 < Text.size(); Index += 2) {
    Bytes.push_back(static_cast<uint8_t>(std::stoul(Text.substr(Index, 2), nullptr, 16)));
  }
  return Bytes;
}

constexpr const char* Wifi = "92daaf2f-c02b-455b-b2ec-f5a3594f4aea";
constexpr const char* Bluetooth = "42780dd5-9a7d-404c-80e4-7f7094360394";
constexpr const char* SetupGuid = "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9";

void WriteVariable(const std::filesystem::path& Store, const std::string& Name, const std::string& Guid,
                   uint32_t Attributes, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> File = {static_cast<uint8_t>(Attributes), static_cast<uint8_t>(Attributes >> 8),
                               static_cast<uint8_t>(Attributes >> 16), static_cast<uint8_t>(Attributes >> 24)};
  File.insert(File.end(), Data.begin(), Data.end());
  WriteFileBytes(Store / (Name + "-" + Guid), File);
}

// A store as a board would leave it after the driver ran on the patterned Setup.
void WritePatternedStore(const std::filesystem::path& Store) {
  std::filesystem::create_directories(Store);
  WriteVariable(Store, "Setup", SetupGuid, 7, PatternedSetup(3382));
  for (const GoldenPublication& Publication : GoldenPublications(GoldenSetup::Patterned)) {
    WriteVariable(Store, Publication.Name, GuidText(Publication.Guid), 7, Publication.Data);
  }
}

TEST(RegpublishCheck, AStoreAsTheDriverLeavesItAgrees) {
  TemporaryDirectory Scratch;
  WritePatternedStore(Scratch.Path() / "store");
  ToolRun Run = Regpublish({"check", "--store", (Scratch.Path() / "store").string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("Setup: 3382 bytes read\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("WAND (Wi-Fi): agrees\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("11 of 11 publications agree"), std::string::npos) << Run.Out;
}

// Each row spoils one thing of the patterned store; check must name it and exit 1.
TEST(RegpublishCheck, NamesTheFirstDifferenceAndItsField) {
  struct Case {
    const char* Label;
    const char* Name;
    const char* Guid;
    uint32_t Attributes;
    const char* Data;  // nullptr: the file is removed
    const char* Line;
  };
  const Case Cases[] = {
      {"a WandData byte", "WAND", Wifi, 7, "00000233001017",
       "WAND (Wi-Fi): byte 3 (WandData byte 1, from Setup 0x44A) is 33 where the driver publishes 09\n"},
      {"a constant byte", "WAND", Wifi, 7, "00000209011017",
       "WAND (Wi-Fi): byte 4 (constant 0) is 01 where the driver publishes 00\n"},
      {"the second BrdsData stretch", "BRDS", Bluetooth, 7, "0001080F161DC7CF",
       "BRDS (Bluetooth): byte 7 (BrdsData byte 6, from Setup 0x51D) is CF where the driver publishes CE\n"},
      {"attributes", "SADS", Bluetooth, 3, "00C0", "SADS (Bluetooth): attributes 0x3 where the driver publishes 0x7\n"},
      {"a short variable", "WRDD", Wifi, 7, "0025", "WRDD (Wi-Fi): 2 bytes where the driver publishes 3\n"},
      {"a missing variable", "GPC", Bluetooth, 7, nullptr, "GPC (Bluetooth): not stored\n"},
  };
  for (const Case& Row : Cases) {
    TemporaryDirectory Scratch;
    const std::filesystem::path Store = Scratch.Path() / "store";
    WritePatternedStore(Store);
    if (Row.Data == nullptr) {
      std::filesystem::remove(Store / (std::string(Row.Name) + "-" + Row.Guid));
    } else {
      WriteVariable(Store, Row.Name, Row.Guid, Row.Attributes, Hex(Row.Data));
    }
    ToolRun Run = Regpublish({"check", "--store", Store.string()}, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 1) << Row.Label << "\n" << Run.Out << Run.Err;
    EXPECT_NE(Run.Out.find(Row.Line), std::string::npos) << Row.Label << "\n" << Run.Out;
    EXPECT_NE(Run.Out.find("10 of 11 publications agree"), std::string::npos) << Row.Label << "\n" << Run.Out;
  }
}

TEST(RegpublishCheck, WithoutSetupTheDefaultsAreExpected) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Store = Scratch.Path() / "store";
  std::filesystem::create_directories(Store);
  for (const GoldenPublication& Publication : GoldenPublications(GoldenSetup::Defaults)) {
    WriteVariable(Store, Publication.Name, GuidText(Publication.Guid), 7, Publication.Data);
  }
  // One byte too many on "SPLC": 10 where the driver publishes 9.
  std::vector<uint8_t> LongSplc = GoldenPublications(GoldenSetup::Defaults)[0].Data;
  LongSplc.push_back(0);
  WriteVariable(Store, "SPLC", Wifi, 7, LongSplc);
  ToolRun Run = Regpublish({"check", "--store", Store.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("Setup: not stored: the driver publishes its built-in defaults\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("SPLC (Wi-Fi): 10 bytes where the driver publishes 9\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("WGDS (Wi-Fi): agrees\n"), std::string::npos) << Run.Out;
  // Written right, the store agrees.
  WriteVariable(Store, "SPLC", Wifi, 7, GoldenPublications(GoldenSetup::Defaults)[0].Data);
  Run = Regpublish({"check", "--store", Store.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
}

TEST(RegpublishDecode, NamesEveryFieldOfAStoreAndAFile) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Store = Scratch.Path() / "store";
  WritePatternedStore(Store);
  WriteVariable(Store, "Boot0000", "8be4df61-93ca-11d2-aa0d-00e098032b8c", 7, {1, 0, 0, 0});
  ToolRun Run = Regpublish({"decode", Store.string()}, Scratch.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  for (const char* Line : {
           "  bytes 1-2: SplcValue16 = 57304 (0xDFD8), from Setup 0x443-0x444\n",
           "  bytes 5-8: SplcValue32 = 4227132902 (0xFBF4EDE6), from Setup 0x445-0x448\n",
           "  published only while SplcSelector (Setup 0x442) is 7; otherwise all 9 bytes are 0\n",
           "  bytes 5-6: WandData bytes 2-3 = 10 17, from Setup 0x44B-0x44C\n",
           "  bytes 6-7: BrdsData bytes 5-6 = C7 CE, from Setup 0x51C-0x51D\n",
           "  byte 1: SadsValue = 192 (0xC0), from Setup 0x51B\n",
           "  Setup 0x44E-0x44F: WrddValue = 11301 (0x2C25)\n",
           "1 variable neither \"Setup\" nor a publication of the driver: not decoded\n",
       }) {
    EXPECT_NE(Run.Out.find(Line), std::string::npos) << Line << "\n" << Run.Out;
  }
  // One efivarfs file, with a byte the driver never sets.
  const std::filesystem::path Wand = Scratch.Path() / (std::string("WAND-") + Wifi);
  WriteVariable(Scratch.Path(), "WAND", Wifi, 7, Hex("00010209001017"));
  Run = Regpublish({"decode", Wand.string()}, Scratch.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("  bytes 0-1: 00 01, not 0 as the driver always publishes them\n"), std::string::npos) << Run.Out;
}

// A ubootefi.var as U-Boot writes it: header, CRC32 over the variables, each 8-aligned.
uint32_t Crc32(const std::vector<uint8_t>& Bytes, size_t From) {
  uint32_t Crc = 0xFFFFFFFF;
  for (size_t Index = From; Index < Bytes.size(); Index++) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
  }
  return ~Crc;
}

void Put32(std::vector<uint8_t>* Bytes, uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Bytes->push_back(static_cast<uint8_t>(Value >> Shift));
}

TEST(RegpublishDecode, ReadsUbootsVariableFile) {
  std::vector<uint8_t> File(8, 0);
  for (char Character : std::string("UbEfiVa\x01", 8)) File.push_back(static_cast<uint8_t>(Character));
  Put32(&File, 0);
  Put32(&File, 0);
  const std::vector<uint8_t> WifiGuid = Hex("2FAFDA922BC05B45B2ECF5A3594F4AEA");
  const std::vector<uint8_t> Data = Hex("00252C");
  Put32(&File, static_cast<uint32_t>(Data.size()));
  Put32(&File, 7);
  for (int Index = 0; Index < 8; Index++) File.push_back(0);
  File.insert(File.end(), WifiGuid.begin(), WifiGuid.end());
  for (char16_t Unit : std::u16string(u"WRDD")) {
    File.push_back(static_cast<uint8_t>(Unit));
    File.push_back(0);
  }
  File.push_back(0);
  File.push_back(0);
  File.insert(File.end(), Data.begin(), Data.end());
  while (File.size() % 8 != 0) File.push_back(0);
  const uint32_t Length = static_cast<uint32_t>(File.size());
  for (int Shift = 0; Shift < 32; Shift += 8) File[16 + Shift / 8] = static_cast<uint8_t>(Length >> Shift);
  const uint32_t Crc = Crc32(File, 24);
  for (int Shift = 0; Shift < 32; Shift += 8) File[20 + Shift / 8] = static_cast<uint8_t>(Crc >> Shift);

  TemporaryDirectory Scratch;
  WriteFileBytes(Scratch.Path() / "ubootefi.var", File);
  ToolRun Run = Regpublish({"decode", (Scratch.Path() / "ubootefi.var").string()}, Scratch.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("WRDD (Wi-Fi), attributes 0x7, 3 bytes: 00 25 2C\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("  bytes 1-2: WrddValue = 11301 (0x2C25), from Setup 0x44E-0x44F\n"), std::string::npos) << Run.Out;

  File[30] ^= 1;  // a byte inside the CRC's range
  WriteFileBytes(Scratch.Path() / "ubootefi.var", File);
  Run = Regpublish({"decode", (Scratch.Path() / "ubootefi.var").string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 2);
  EXPECT_NE(Run.Err.find("not a well-formed U-Boot variable file"), std::string::npos) << Run.Err;
}

TEST(RegpublishMakeSetup, WritesTheFieldsAtTheirSetupOffsets) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Out = Scratch.Path() / "Setup.bin";
  ToolRun Run = Regpublish({"make-setup", "SplcSelector=7", "SplcValue16=0xDFD8", "SplcValue32=4227132902",
                            "WandData=02 09 10 17", "BrdsData=01080F161DC7CE", "-o", Out.string()},
                           Scratch.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  std::vector<uint8_t> Setup = ReadFileBytes(Out);
  ASSERT_EQ(Setup.size(), 3382u);
  std::vector<uint8_t> Expected(3382, 0);
  const std::pair<size_t, const char*> Placed[] = {
      {0x442, "07"}, {0x443, "D8DF"}, {0x445, "E6EDF4FB"}, {0x449, "02091017"}, {0x492, "01080F161D"}, {0x51C, "C7CE"}};
  for (const auto& [Offset, Bytes] : Placed) {
    std::vector<uint8_t> Value = Hex(Bytes);
    std::copy(Value.begin(), Value.end(), Expected.begin() + Offset);
  }
  EXPECT_EQ(Setup, Expected);

  // --from keeps every other byte; --efivarfs puts the attribute word first.
  WriteFileBytes(Scratch.Path() / "base", PatternedSetup(3382));
  Run = Regpublish({"make-setup", "--from", (Scratch.Path() / "base").string(), "--efivarfs", "SadsValue=1", "-o",
                    Out.string()},
                   Scratch.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  Expected = PatternedSetup(3382);
  Expected[0x51B] = 1;
  Expected.insert(Expected.begin(), {7, 0, 0, 0});
  EXPECT_EQ(ReadFileBytes(Out), Expected);
}

TEST(RegpublishMakeSetup, RefusesBadFieldsWithOneLineAndWritesNothing) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Message;
  };
  const Case Cases[] = {
      {{"Nothing=1"}, "unknown field \"Nothing\""},
      {{"SplcSelector"}, "\"SplcSelector\" is not FIELD=VALUE"},
      {{"SplcSelector=256"}, "SplcSelector=256: not a number of 1 byte"},
      {{"SplcValue16=0x10000"}, "SplcValue16=0x10000: not a number of 2 bytes"},
      {{"SplcValue32=-1"}, "SplcValue32=-1: not a number of 4 bytes"},
      {{"SadsValue="}, "SadsValue=: not a number of 1 byte"},
      {{"WandData=010203"}, "WandData=010203: 3 bytes where WandData has 4"},
      {{"WandData=0102030G"}, "WandData=0102030G: bad hexadecimal digit 'G'"},
      {{"SadsValue=1", "SadsValue=2"}, "field SadsValue is given twice"},
  };
  for (const Case& Row : Cases) {
    TemporaryDirectory Scratch;
    std::vector<std::string> Arguments = {"make-setup"};
    Arguments.insert(Arguments.end(), Row.Arguments.begin(), Row.Arguments.end());
    Arguments.insert(Arguments.end(), {"-o", (Scratch.Path() / "out").string()});
    ToolRun Run = Regpublish(Arguments, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 2) << Row.Message;
    EXPECT_NE(Run.Err.find(Row.Message), std::string::npos) << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
    EXPECT_FALSE(std::filesystem::exists(Scratch.Path() / "out")) << Row.Message;
  }
  // An output that is not a file to replace is refused before anything is written.
  const std::pair<const char*, const char*> Outputs[] = {{"missing/Setup.bin", "no such folder"},
                                                         {"/dev/null", "not a regular file"}};
  for (const auto& [Out, Message] : Outputs) {
    TemporaryDirectory Scratch;
    const std::string Path = Out[0] == '/' ? std::string(Out) : (Scratch.Path() / Out).string();
    ToolRun Run = Regpublish({"make-setup", "SadsValue=1", "-o", Path}, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 2) << Out;
    EXPECT_NE(Run.Err.find(Message), std::string::npos) << Run.Err;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  TemporaryDirectory Scratch;
  WriteFileBytes(Scratch.Path() / "long", std::vector<uint8_t>(3383, 0));
  ToolRun Run = Regpublish({"make-setup", "--from", (Scratch.Path() / "long").string(), "-o",
                            (Scratch.Path() / "out").string()},
                           Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 2);
  EXPECT_NE(Run.Err.find("3383 bytes, longer than the 3382"), std::string::npos) << Run.Err;
}

}  // namespace
