// regpublish telling what it did: the line on how "Setup" was read, and --explain's
// account of every published byte, checked line for line against the Setup bytes given.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/firmware_calls.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"
#include "tests/support/tool_run.h"

namespace {

// Splits on newlines and drops them, so a final newline adds no empty last element and empty
// output gives an empty list. Tests that index the result check its size first.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> All;
  std::istringstream Stream(Text);
  std::string Line;
  while (std::getline(Stream, Line)) All.push_back(Line);
  return All;
}

// Prefix is taken by value and grown, so the caller's bytes stay as they were. The result is
// longer by the prefix: 4 + 3382 gives the 3386 bytes that are too long to read, while 4 + 3378
// gives exactly 3382.
std::vector<uint8_t> WithPrefix(std::vector<uint8_t> Prefix, const std::vector<uint8_t>& Data) {
  Prefix.insert(Prefix.end(), Data.begin(), Data.end());
  return Prefix;
}

class RegpublishExplain : public testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& Arguments) { return RunTool(REGPUBLISH_PATH, Arguments, Scratch.Path()); }
  // A second call with the same name writes to the same path. Contents that must exist side by
  // side therefore need different names, as in a table of cases whose files are all written before
  // the first run.
  std::string SetupFile(const std::vector<uint8_t>& Bytes, const std::string& Name = "Setup.bin") {
    std::filesystem::path File = Work.Path() / Name;
    WriteFileBytes(File, Bytes);
    return File.string();
  }
  // Scratch is handed to the tool runner, while the Setup files and the store a test makes live in
  // Work, so the two kinds of files cannot collide.
  TemporaryDirectory Scratch;
  TemporaryDirectory Work;
};

TEST_F(RegpublishExplain, TheFirstLineSaysHowSetupWasRead) {
  const std::string Hint =
      "; the file begins with 07 00 00 00, which reads as efivarfs attributes (non-volatile, boot-service access, "
      "runtime access): it may be an efivarfs file with its attribute prefix, which --setup-efivarfs leaves out";
  std::vector<uint8_t> Efivarfs = WithPrefix({7, 0, 0, 0}, PatternedSetup(3382));
  struct Row {
    std::vector<std::string> Arguments;
    std::string Line;
  };
  const std::vector<Row> Rows = {
      {{}, "Setup: not stored (Not Found): built-in defaults published"},
      {{"--setup", SetupFile(PatternedSetup(3382))}, "Setup: 3382 bytes read"},
      {{"--setup", SetupFile(PatternedSetup(1200), "short.bin")},
       "Setup: 1200 bytes read, fewer than the 3382 the driver reads: the bytes beyond them read as 0"},
      {{"--setup", SetupFile({}, "empty.bin")},
       "Setup: 0 bytes read, fewer than the 3382 the driver reads: the bytes beyond them read as 0"},
      // A file copied from efivarfs: 4 attribute bytes make it 3386 bytes, too long to read.
      {{"--setup", SetupFile(Efivarfs, "efivarfs.bin")},
       "Setup: 3386 bytes stored, longer than the 3382 the driver reads (Buffer Too Small): built-in defaults "
       "published" + Hint},
      {{"--setup-efivarfs", SetupFile(Efivarfs, "efivarfs.bin")}, "Setup: 3382 bytes read"},
      // Setup data may start like an attribute word; the hint says so without judging.
      {{"--setup", SetupFile(WithPrefix({3, 0, 0, 0}, PatternedSetup(3378)), "prefixed.bin")},
       "Setup: 3382 bytes read; the file begins with 03 00 00 00, which reads as efivarfs attributes (non-volatile, "
       "boot-service access): it may be an efivarfs file with its attribute prefix, which --setup-efivarfs leaves out"},
      // Not attribute words: runtime access without boot-service access, an undefined bit.
      {{"--setup", SetupFile(WithPrefix({5, 0, 0, 0}, PatternedSetup(3382)), "runtime.bin")},
       "Setup: 3386 bytes stored, longer than the 3382 the driver reads (Buffer Too Small): built-in defaults published"},
      {{"--setup", SetupFile(WithPrefix({0x87, 0, 0, 0}, PatternedSetup(3378)), "undefined.bin")},
       "Setup: 3382 bytes read"},
      {{"--fail", "GetVariable:1:EFI_DEVICE_ERROR"}, "Setup: not read (Device Error, from --fail): built-in defaults published"},
      {{"--setup", SetupFile(PatternedSetup(3382)), "--fail", "GetVariable:1:EFI_NOT_FOUND"},
       "Setup: not read (Not Found, from --fail): built-in defaults published"},
      {{"--setup", SetupFile(PatternedSetup(3382)), "--fail", "GetVariable:1:EFI_WARN_UNKNOWN_GLYPH"},
       "Setup: 3382 bytes read (Warning Unknown Glyph, from --fail)"},
  };
  for (const Row& Case : Rows) {
    std::string Command;
    for (const std::string& Argument : Case.Arguments) Command += Argument + " ";
    SCOPED_TRACE(Command);
    ToolRun Result = Run(Case.Arguments);
    EXPECT_EQ(Result.Err, "");
    std::vector<std::string> Out = Lines(Result.Out);
    ASSERT_GE(Out.size(), 2u) << Result.Out;
    EXPECT_EQ(Out[0], Case.Line);
    EXPECT_EQ(Out[1].rfind("Name", 0), 0u) << Result.Out;
  }
}

TEST_F(RegpublishExplain, AnEfivarfsFileKeepsItsAttributesAndMustHoldThem) {
  std::filesystem::path Store = Work.Path() / "efivars";
  std::vector<uint8_t> Efivarfs = WithPrefix({3, 0, 0, 0}, PatternedSetup(3382));
  ToolRun Result = Run({"--store", Store.string(), "--setup-efivarfs", SetupFile(Efivarfs)});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(ReadFileBytes(Store / "Setup-ec87d643-eba4-4bb5-a1e5-3f3e36b20da9"), Efivarfs);

  std::string Short = SetupFile({7, 0}, "short.bin");
  ToolRun Refused = Run({"--setup-efivarfs", Short});
  EXPECT_EQ(Refused.ExitCode, 2);
  EXPECT_EQ(Refused.Out, "");
  EXPECT_EQ(Refused.Err, "regpublish: setup file \"" + Short +
                             "\": 2 bytes, shorter than the 4 attribute bytes of an efivarfs file\n");
  ToolRun Twice = Run({"--setup", Short, "--setup-efivarfs", Short});
  EXPECT_EQ(Twice.ExitCode, 2);
  EXPECT_EQ(Twice.Err, "regpublish: option \"--setup-efivarfs\": \"Setup\" is already given by --setup (see --help)\n");
}

TEST_F(RegpublishExplain, TheJsonReportHasASetupObject) {
  ToolRun Result = Run({"--setup", SetupFile(WithPrefix({7, 0, 0, 0}, PatternedSetup(3382))), "--json"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  const nlohmann::ordered_json Report = ParsedJson(Result.Out);
  ASSERT_TRUE(Report.is_object()) << Result.Out;
  ASSERT_TRUE(Report.contains("setup")) << Result.Out;
  nlohmann::ordered_json Setup = Report["setup"];
  ASSERT_TRUE(Setup["line"].is_string()) << Result.Out;
  EXPECT_EQ(Setup["line"].get<std::string>().rfind("Setup: 3386 bytes stored, longer than", 0), 0u) << Result.Out;
  Setup.erase("line");
  // The status as a number and, for readers whose numbers keep 53 bits, as a hex string.
  EXPECT_EQ(Setup, ParsedJson(R"({"asked": true, "status": {"value": 9223372036854775813, "hex": "0x8000000000000005",
                                  "text": "Buffer Too Small"}, "injected": false, "storedSize": 3386, "bytesRead": 0,
                                  "defaultsPublished": true, "efivarfsAttributePrefix": "07000000"})"));
  std::vector<std::string> Members;
  for (const auto& [Name, Value] : Report.items()) Members.push_back(Name);
  EXPECT_EQ(Members, (std::vector<std::string>{"setup", "publications", "status"}));
}

TEST_F(RegpublishExplain, TheDefaultsAreExplainedAsBuiltIn) {
  ToolRun Result = Run({"--explain"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  std::vector<std::string> Out = Lines(Result.Out);
  // Multi-byte values are shown in stored order, low byte first: D0 07 is 0x07D0 = 2000, 30 75 00
  // 00 is 0x7530 = 30000 and 50 41 is 0x4150 = 16720.
  const std::vector<std::string> Splc = {
      "SPLC (Wi-Fi), 9 bytes: 00 D0 07 00 00 30 75 00 00",
      "  SplcSelector is 7, built-in default: values published",
      "  byte 0: 00, constant 0",
      "  bytes 1-2: D0 07, SplcValue16, built-in default (2000, 0x7D0)",
      "  bytes 3-4: 00 00, constant 0",
      "  bytes 5-8: 30 75 00 00, SplcValue32, built-in default (30000, 0x7530)",
      "WAND (Wi-Fi), 7 bytes: 00 00 32 32 00 32 32",
      "  bytes 0-1: 00 00, constant 0",
      "  bytes 2-3: 32 32, WandData bytes 0-1, built-in default",
      "  byte 4: 00, constant 0",
      "  bytes 5-6: 32 32, WandData bytes 2-3, built-in default",
      "WRDD (Wi-Fi), 3 bytes: 00 50 41",
      "  WrddSelector is 7, built-in default: values published",
      "  byte 0: 00, constant 0",
      "  bytes 1-2: 50 41, WrddValue, built-in default (16720, 0x4150)",
  };
  // The explanation starts at index 14: one Setup line, one table header, eleven publication rows
  // at 2 to 12 and the status at 13. This must stop the test on short output, because the iterator
  // range taken below would otherwise run past the end.
  ASSERT_GE(Out.size(), 14 + Splc.size()) << Result.Out;
  EXPECT_EQ(Out[13], "Status: 0x0 (Success)");
  EXPECT_EQ(std::vector<std::string>(Out.begin() + 14, Out.begin() + 14 + Splc.size()), Splc);
  // The leading newline ties the match to the start of a line, and the closing one makes the
  // constant run the whole of its line, with no field named after it.
  EXPECT_NE(Result.Out.find("\nGPC (Bluetooth), 13 bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                            "  bytes 0-12: 00 00 00 00 00 00 00 00 00 00 00 00 00, constant 0\n"),
            std::string::npos)
      << Result.Out;
}

TEST_F(RegpublishExplain, SelectorsOtherThanSevenAndAShortSetupAreExplained) {
  std::vector<uint8_t> Setup = PatternedSetup(3382);
  Setup[0x442] = 5;
  Setup[0x44D] = 0;
  ToolRun Off = Run({"--setup", SetupFile(Setup), "--explain"});
  ASSERT_EQ(Off.ExitCode, 0) << Off.Err;
  EXPECT_NE(Off.Out.find("SPLC (Wi-Fi), 9 bytes: 00 00 00 00 00 00 00 00 00\n"
                         "  SplcSelector at 0x442 is 5: SPLC is nine zero bytes\n"
                         "  byte 0: 00, constant 0\n"
                         "  bytes 1-2: 00 00, constant 0: SplcValue16 from Setup 0x443, 2 bytes, not published\n"
                         "  bytes 3-4: 00 00, constant 0\n"
                         "  bytes 5-8: 00 00 00 00, constant 0: SplcValue32 from Setup 0x445, 4 bytes, not published\n"),
            std::string::npos)
      << Off.Out;
  EXPECT_NE(Off.Out.find("WRDD (Wi-Fi), 3 bytes: 00 00 00\n"
                         "  WrddSelector at 0x44D is 0: WRDD is three zero bytes\n"
                         "  byte 0: 00, constant 0\n"
                         "  bytes 1-2: 00 00, constant 0: WrddValue from Setup 0x44E, 2 bytes, not published\n"),
            std::string::npos)
      << Off.Out;

  ToolRun Short = Run({"--setup", SetupFile(PatternedSetup(1200), "short.bin"), "--explain"});
  ASSERT_EQ(Short.ExitCode, 0) << Short.Err;
  EXPECT_NE(Short.Out.find("BRDS (Bluetooth), 8 bytes: 00 01 08 0F 16 1D 00 00\n"
                           "  byte 0: 00, constant 0\n"
                           "  bytes 1-5: 01 08 0F 16 1D, BrdsData bytes 0-4 from Setup 0x492, 5 bytes\n"
                           "  bytes 6-7: 00 00, BrdsData bytes 5-6 from Setup 0x51C, 2 bytes, beyond the 1200 bytes read\n"),
            std::string::npos)
      << Short.Out;
  EXPECT_NE(Short.Out.find("SADS (Bluetooth), 2 bytes: 00 00\n"
                           "  byte 0: 00, constant 0\n"
                           "  byte 1: 00, SadsValue from Setup 0x51B, 1 byte, beyond the 1200 bytes read (0, 0x0)\n"),
            std::string::npos)
      << Short.Out;
}

// One explained publication: its header's data and the runs under it.
struct Explained {
  std::string Name, Vendor;
  std::vector<uint8_t> Data;
  // Whole output lines, still with their two-space indent, since the check that reads them matches
  // that indent.
  std::vector<std::string> Runs;
};

// Relies on order: a header opens an entry and the byte lines after it belong to that entry until
// the next header. Table rows, the status and selector lines match neither form and are passed
// over.
std::vector<Explained> ParseExplanation(const std::vector<std::string>& Out) {
  std::vector<Explained> All;
  for (const std::string& Line : Out) {
    char Name[8], Vendor[16];
    int Size = 0, Consumed = 0;
    // The %n is not counted in sscanf's result, so 3 means name, vendor and size were read even if
    // the text after the number did not match. Consumed stays 0 in that case, which is why it is
    // tested too. Otherwise it is the index of the first hex digit. The widths 7 and 15 leave room
    // for the terminating zero in the arrays.
    if (std::sscanf(Line.c_str(), "%7s (%15[^)]), %d bytes: %n", Name, Vendor, &Size, &Consumed) == 3 && Consumed > 0) {
      All.push_back({Name, Vendor, BytesFromHex(Line.substr(Consumed)), {}});
    } else if (!All.empty() && Line.rfind("  byte", 0) == 0) {
      All.back().Runs.push_back(Line);
    }
  }
  return All;
}

// Every data byte of the eleven publications is told exactly once, in order, either as
// a constant 0 or as the bytes of a field: taken from "Setup" at the offset the line
// names (0 where that lies beyond the bytes read, or where a selector held it back), or
// a built-in default. The explained data is what the boot published, and the golden
// data where the Setup has a golden set.
void ExpectEveryByteAccountedFor(const ToolRun& Result, const std::vector<uint8_t>* Setup,
                                 const std::vector<GoldenPublication>* Golden) {
  std::vector<std::string> Out = Lines(Result.Out);
  std::vector<Explained> All = ParseExplanation(Out);
  ASSERT_EQ(All.size(), Publications().size()) << Result.Out;
  for (size_t Index = 0; Index < All.size(); Index++) {
    const Explained& Entry = All[Index];
    SCOPED_TRACE(Entry.Name + "/" + Entry.Vendor);
    EXPECT_EQ(Entry.Name + "/" + Entry.Vendor, Publications()[Index].Label);
    // The table row of the same publication shows the data the boot stored.
    std::istringstream Row(Out[2 + Index]);
    std::string Name, Vendor, Size, Outcome, Locked, Stored;
    Row >> Name >> Vendor >> Size >> Outcome >> Locked >> Stored;
    EXPECT_EQ(HexFromBytes(Entry.Data), Stored);
    if (Golden != nullptr) {
      EXPECT_EQ(HexFromBytes(Entry.Data), HexFromBytes((*Golden)[Index].Data));
    }
    size_t Next = 0;
    for (const std::string& Line : Entry.Runs) {
      SCOPED_TRACE(Line);
      unsigned First = 0, Last = 0;
      int Consumed = 0;
      if (std::sscanf(Line.c_str(), "  bytes %u-%u: %n", &First, &Last, &Consumed) != 2) {
        ASSERT_EQ(std::sscanf(Line.c_str(), "  byte %u: %n", &First, &Consumed), 1);
        Last = First;
      }
      ASSERT_EQ(First, Next);
      ASSERT_GE(Last, First);
      ASSERT_LT(Last, Entry.Data.size());
      std::string Rest = Line.substr(Consumed);
      size_t Comma = Rest.find(", ");
      ASSERT_NE(Comma, std::string::npos);
      std::vector<uint8_t> Bytes = BytesFromHex(Rest.substr(0, Comma));
      std::string Source = Rest.substr(Comma + 2);
      ASSERT_EQ(Bytes.size(), Last - First + 1u);
      EXPECT_EQ(Bytes, std::vector<uint8_t>(Entry.Data.begin() + First, Entry.Data.begin() + Last + 1));
      unsigned Offset = 0, Width = 0;
      size_t From = Source.find(" from Setup 0x");
      if (Source.rfind("constant 0", 0) == 0) {
        EXPECT_EQ(Bytes, std::vector<uint8_t>(Bytes.size(), 0));
        EXPECT_TRUE(Source == "constant 0" || Source.find(", not published") != std::string::npos);
      } else if (From != std::string::npos) {
        ASSERT_NE(Setup, nullptr);
        ASSERT_EQ(std::sscanf(Source.c_str() + From, " from Setup 0x%x, %u byte", &Offset, &Width), 2);
        EXPECT_EQ(Width, Bytes.size());
        for (size_t Each = 0; Each < Width; Each++) {
          uint8_t Expected = Offset + Each < Setup->size() ? (*Setup)[Offset + Each] : 0;
          EXPECT_EQ(Bytes[Each], Expected) << "Setup offset " << Offset + Each;
        }
        EXPECT_EQ(Source.find("beyond") != std::string::npos, Offset + Width > Setup->size());
      } else {
        EXPECT_EQ(Setup, nullptr);
        EXPECT_NE(Source.find(", built-in default"), std::string::npos);
      }
      Next = Last + 1;
    }
    EXPECT_EQ(Next, Entry.Data.size()) << "bytes left unexplained";
    EXPECT_EQ(Entry.Data.size(), Publications()[Index].DefaultData.size());
  }
  EXPECT_EQ(Result.Out.find("stored after this boot"), std::string::npos) << Result.Out;
}

TEST_F(RegpublishExplain, EveryPublishedByteIsAccountedForOnce) {
  std::vector<uint8_t> Off = PatternedSetup(3382);
  Off[0x442] = 0;
  Off[0x44D] = 8;
  const std::vector<std::pair<std::vector<uint8_t>, const std::vector<GoldenPublication>*>> Setups = {
      {PatternedSetup(3382), &GoldenPublications(GoldenSetup::Patterned)},
      {PatternedSetup(1200), &GoldenPublications(GoldenSetup::Patterned1200)},
      {Off, nullptr}};
  std::vector<std::vector<std::string>> Backends = {{}};
#ifdef REGULATORY_EFI_PATH
  Backends.push_back({"--image", REGULATORY_EFI_PATH});
#endif
  for (const std::vector<std::string>& Backend : Backends) {
    SCOPED_TRACE(Backend.empty() ? "linked-in driver" : "regulatory.efi");
    std::vector<std::string> Defaults = Backend;
    Defaults.push_back("--explain");
    {
      SCOPED_TRACE("defaults");
      ToolRun Result = Run(Defaults);
      ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
      ExpectEveryByteAccountedFor(Result, nullptr, &GoldenPublications(GoldenSetup::Defaults));
    }
    for (const auto& [Setup, Golden] : Setups) {
      SCOPED_TRACE(std::to_string(Setup.size()) + "-byte Setup, selectors " + std::to_string(Setup[0x442]) + " " +
                   std::to_string(Setup.size() > 0x44D ? Setup[0x44D] : 0));
      std::vector<std::string> Arguments = Defaults;
      Arguments.insert(Arguments.end(), {"--setup", SetupFile(Setup)});
      ToolRun Result = Run(Arguments);
      ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
      ExpectEveryByteAccountedFor(Result, &Setup, Golden);
    }
  }
}

TEST_F(RegpublishExplain, TheJsonReportCarriesTheExplanation) {
  std::vector<uint8_t> Setup = PatternedSetup(1200);
  Setup[0x44D] = 0;
  ToolRun Result = Run({"--setup", SetupFile(Setup), "--explain", "--json"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  const nlohmann::ordered_json Report = ParsedJson(Result.Out);
  ASSERT_TRUE(Report.is_object() && Report.contains("explanation")) << Result.Out;
  const nlohmann::ordered_json& Explanation = Report["explanation"];
  ASSERT_EQ(Explanation.size(), 11u) << Result.Out;
  EXPECT_EQ(Explanation[0]["name"], "SPLC");
  nlohmann::ordered_json Wrdd;
  for (const auto& Each : Explanation) {
    if (Each["name"] == "WRDD") Wrdd = Each;
  }
  EXPECT_EQ(Wrdd, ParsedJson(R"({"name": "WRDD", "vendor": "Wi-Fi", "data": "000000", "selectors": [{"field":
      "WrddSelector", "setupOffset": 1101, "value": 0, "publishes": false}], "bytes": [{"first": 0, "last": 0, "data":
      "00", "source": "constant"}, {"first": 1, "last": 2, "data": "0000", "source": "not published", "field":
      "WrddValue", "fieldByte": 0, "setupOffset": 1102, "width": 2, "beyondRead": false}], "stored": "000000"})"));
  const nlohmann::ordered_json SadsRun = ParsedJson(R"({"first": 1, "last": 1, "data": "00", "source": "setup",
      "field": "SadsValue", "fieldByte": 0, "setupOffset": 1307, "width": 1, "beyondRead": true})");
  bool Found = false;
  for (const auto& Each : Explanation) {
    for (const auto& Run : Each["bytes"]) Found = Found || Run == SadsRun;
  }
  EXPECT_TRUE(Found) << Result.Out;
}

TEST_F(RegpublishExplain, APublicationTheBootDidNotMakeIsSaidToBeSo) {
  // WRDD is the third publication, so the third SetVariable call is the one that writes it. Its
  // bytes are still explained as the boot meant to publish them, and the extra line says that they
  // did not reach the store.
  ToolRun Result = Run({"--explain", "--fail", "SetVariable:3:EFI_DEVICE_ERROR"});
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_NE(Result.Out.find("  bytes 1-2: 50 41, WrddValue, built-in default (16720, 0x4150)\n"
                            "  not stored after this boot (write failed)\n"),
            std::string::npos)
      << Result.Out;
}

TEST_F(RegpublishExplain, VersionPrintsTheProjectVersion) {
  ToolRun Result = Run({"--version"});
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(Result.Out, std::string("regpublish ") + REGULATORY_VERSION + "\n");
  EXPECT_EQ(Result.Err, "");
}

}  // namespace
