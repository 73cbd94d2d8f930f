// regpublish run as a user runs it: boots on a store, settings from a file, a missing
// lock protocol, injected faults, and bad input that must leave the store alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/guids.h"
#include "host/common/json_output.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/store_lock_holder.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"
#include "tests/support/tool_run.h"

extern char** environ;

namespace {

// Runs regpublish with Arguments, without a shell, and collects its output.
ToolRun Regpublish(const std::vector<std::string>& Arguments, const std::filesystem::path& Scratch) {
  // REGPUBLISH_PATH is a macro, so the program under test is fixed at build time and not looked up
  // on PATH.
  return RunTool(REGPUBLISH_PATH, Arguments, Scratch);
}

// One publication as the --json output gives it.
struct JsonPublication {
  std::string Name, Vendor, Outcome, Data;
  // Both flags become true only when the JSON field is exactly true; a field that is absent reads
  // as false.
  bool LockRequested = false;
  bool Locked = false;
};

// The publications of a --json report; none when the output is not JSON.
std::vector<JsonPublication> ParsePublications(const std::string& Json) {
  std::vector<JsonPublication> Publications;
  const JsonValue Report = JsonValue::parse(Json, nullptr, /*allow_exceptions=*/false);
  if (Report.is_discarded() || !Report.contains("publications")) return Publications;
  for (const JsonValue& Each : Report["publications"]) {
    Publications.push_back({Each["name"].get<std::string>(), Each["vendor"].get<std::string>(),
                            Each["outcome"].get<std::string>(),
                            Each["data"].is_string() ? Each["data"].get<std::string>() : "null",
                            Each["lockRequested"].get<bool>(), Each["locked"].get<bool>()});
  }
  return Publications;
}

std::string NarrowName(const Publication& Variable) { return Narrow(Variable.Name); }

// Builds the store's file name for a variable, its name and vendor GUID joined by a hyphen. The
// vendor is read from the label: one containing "Wi-Fi" takes the 92daaf2f GUID, any other the
// 42780dd5 one.
std::string FileNameOf(const Publication& Variable) {
  bool Wifi = Variable.Label.find("Wi-Fi") != std::string::npos;
  return NarrowName(Variable) +
         (Wifi ? "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea" : "-42780dd5-9a7d-404c-80e4-7f7094360394");
}

// Gives the bytes a store file must hold: the attributes as four little-endian bytes, 07 00 00 00,
// and then the data. Data 00 02 becomes 07 00 00 00 00 02.
std::vector<uint8_t> WithAttributes(const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Bytes(4 + Data.size(), 0);
  Bytes[0] = 7;
  std::copy(Data.begin(), Data.end(), Bytes.begin() + 4);
  return Bytes;
}

// GoogleTest builds a new fixture for each test, so no store carries over between tests. Scratch
// is handed to the tool runner, while stores and input files live under Work, so snapshots of a
// store see nothing of the runner's.
class RegpublishTool : public testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& Arguments) { return Regpublish(Arguments, Scratch.Path()); }
  // Only a path: the fixture does not create the directory, so a test's first run with --store
  // starts from a store that is not there yet.
  std::filesystem::path StorePath() { return Work.Path() / "efivars"; }
  TemporaryDirectory Scratch;
  TemporaryDirectory Work;
};

TEST_F(RegpublishTool, TwoRunsOnOneStoreCreateThenLeaveEverythingUnchanged) {
  ToolRun First = Run({"--store", StorePath().string(), "--json"});
  ASSERT_EQ(First.ExitCode, 0) << First.Err;
  EXPECT_EQ(First.Err, "");
  std::vector<JsonPublication> Reported = ParsePublications(First.Out);
  ASSERT_EQ(Reported.size(), 11u) << First.Out;
  for (size_t Index = 0; Index < Reported.size(); Index++) {
    const Publication& Expected = Publications()[Index];
    SCOPED_TRACE(Expected.Label);
    EXPECT_EQ(Reported[Index].Name + "/" + Reported[Index].Vendor, Expected.Label);
    EXPECT_EQ(Reported[Index].Outcome, "created");
    EXPECT_TRUE(Reported[Index].LockRequested);
    EXPECT_TRUE(Reported[Index].Locked);
    EXPECT_EQ(Reported[Index].Data, HexFromBytes(Expected.DefaultData));
    EXPECT_EQ(HexFromBytes(ReadFileBytes(StorePath() / FileNameOf(Expected))),
              HexFromBytes(WithAttributes(Expected.DefaultData)));
  }
  EXPECT_EQ(ParsedJson(First.Out)["status"], ParsedJson(R"({"value": 0, "hex": "0x0", "text": "Success"})")) << First.Out;
  auto AfterFirst = SnapshotDirectory(StorePath());
  EXPECT_EQ(AfterFirst.size(), 11u);

  ToolRun Second = Run({"--store", StorePath().string(), "--json"});
  ASSERT_EQ(Second.ExitCode, 0) << Second.Err;
  for (const JsonPublication& Each : ParsePublications(Second.Out)) {
    EXPECT_EQ(Each.Outcome, "unchanged") << Each.Name << "/" << Each.Vendor;
    EXPECT_TRUE(Each.LockRequested) << Each.Name << "/" << Each.Vendor;
  }
  EXPECT_TRUE(SnapshotDirectory(StorePath()) == AfterFirst);  // no file written, replaced or removed
}

TEST_F(RegpublishTool, TheTablePrintsEveryPublicationAndTheStatusText) {
  ToolRun Result = Run({});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  std::istringstream Lines(Result.Out);
  std::string Line;
  std::vector<std::string> All;
  while (std::getline(Lines, Line)) All.push_back(Line);
  // One line on how "Setup" was read, one header, eleven rows and one status line make 14.
  ASSERT_EQ(All.size(), 14u) << Result.Out;
  EXPECT_EQ(All[0], "Setup: not stored (Not Found): built-in defaults published");
  // With the "Setup" line gone the header is at 0, the rows are at 1 to 11 and the status line is
  // at 12, which is why the loop reads Index + 1.
  All.erase(All.begin());
  EXPECT_EQ(All[0].rfind("Name", 0), 0u);
  for (size_t Index = 0; Index < 11; Index++) {
    const Publication& Expected = Publications()[Index];
    // Splitting on white space ignores the column padding, but it needs each cell to be a single
    // word. That holds here because each outcome is "created"; a two-word outcome would shift the
    // later cells.
    std::istringstream Words(All[Index + 1]);
    std::string Name, Vendor, Size, Outcome, Locked, Data;
    Words >> Name >> Vendor >> Size >> Outcome >> Locked >> Data;
    EXPECT_EQ(Name + "/" + Vendor, Expected.Label) << All[Index + 1];
    // Size counts the data alone, without the four attribute bytes that a store file adds.
    EXPECT_EQ(Size, std::to_string(Expected.DefaultData.size())) << All[Index + 1];
    EXPECT_EQ(Outcome + " " + Locked + " " + Data, "created yes " + HexFromBytes(Expected.DefaultData));
  }
  EXPECT_EQ(All[12], "Status: 0x0 (Success)");
}

TEST_F(RegpublishTool, SettingsFromASetupFileArePublishedAndAChangeIsRewritten) {
  // The settings file is the bare 3382-byte image. Only the copy in the store has the attributes
  // in front, as the comparison through WithAttributes shows.
  std::vector<uint8_t> Setup(3382, 0);
  Setup[0x442] = 7;                       // SPLC selector
  // Multi-byte settings are little-endian, so 0x34 at the lower offset and 0x12 after it make
  // 0x1234.
  Setup[0x443] = 0x34, Setup[0x444] = 0x12;  // SplcValue16 0x1234
  Setup[0x445] = 0x01;                    // SplcValue32 1
  Setup[0x449] = 0xA1, Setup[0x44A] = 0xA2, Setup[0x44B] = 0xA3, Setup[0x44C] = 0xA4;
  Setup[0x44D] = 3;                       // WRDD selector other than 7
  Setup[0x44E] = 0x55;
  Setup[0x51B] = 0x09;                    // SadsValue
  std::filesystem::path SetupFile = Work.Path() / "Setup.bin";
  WriteFileBytes(SetupFile, Setup);

  ToolRun First = Run({"--store", StorePath().string(), "--setup", SetupFile.string(), "--json"});
  ASSERT_EQ(First.ExitCode, 0) << First.Err;
  std::vector<JsonPublication> Reported = ParsePublications(First.Out);
  ASSERT_EQ(Reported.size(), 11u);
  // Nine bytes: a zero, then 34 12 00 00 from the 16-bit value, then 01 00 00 00 from the 32-bit
  // value.
  EXPECT_EQ(Reported[0].Data, "0034120000" "01000000");
  // The four bytes from 0x449 on come out as two pairs, A1 A2 and A3 A4, each with a zero before
  // it, after one leading zero byte.
  EXPECT_EQ(Reported[1].Data, "0000A1A200A3A4");
  // The 0x55 stored at 0x44E must not show up: with a selector of 3 the value is published as
  // zeros.
  EXPECT_EQ(Reported[2].Data, "000000");
  EXPECT_EQ(Reported[6].Data, "00" + std::string(36, '0'));
  // Entries 7 and 8 both take their second byte from offset 0x51B, so changing that one byte later
  // must rewrite both.
  EXPECT_EQ(Reported[7].Data, "0009");
  EXPECT_EQ(Reported[8].Data, "0009");
  // "Setup" is a variable of the platform like any other, so the store keeps it.
  EXPECT_EQ(ReadFileBytes(StorePath() / "Setup-ec87d643-eba4-4bb5-a1e5-3f3e36b20da9"), WithAttributes(Setup));

  // A single byte differs from the first image, so an entry rewritten without need shows up as a
  // failure in the loop below.
  Setup[0x51B] = 0x02;
  WriteFileBytes(SetupFile, Setup);
  ToolRun Second = Run({"--store", StorePath().string(), "--setup", SetupFile.string(), "--json"});
  ASSERT_EQ(Second.ExitCode, 0) << Second.Err;
  Reported = ParsePublications(Second.Out);
  ASSERT_EQ(Reported.size(), 11u);
  for (size_t Index = 0; Index < Reported.size(); Index++) {
    bool Sads = Reported[Index].Name == "SADS";
    EXPECT_EQ(Reported[Index].Outcome, Sads ? "rewritten" : "unchanged") << Publications()[Index].Label;
  }
  // Attributes 07 00 00 00, the leading zero and the new value 02.
  EXPECT_EQ(HexFromBytes(ReadFileBytes(StorePath() / "SADS-42780dd5-9a7d-404c-80e4-7f7094360394")), "070000000002");
}

TEST_F(RegpublishTool, WithoutTheLockProtocolOnlySplcIsWrittenAndTheExitIsOne) {
  // --calls adds the firmware call listing after the table; the checks below depend on it being
  // the last thing printed.
  ToolRun Result = Run({"--store", StorePath().string(), "--no-lock-protocol", "--calls"});
  EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
  EXPECT_NE(Result.Out.find("Status: 0x800000000000000E (Not Found)\nFirmware calls:\n"), std::string::npos)
      << Result.Out;
  // The boot's calls, listed in order after the table.
  const std::vector<std::string> Expected = {
      ExpectSetupRead(EFI_NOT_FOUND),
      ExpectAllocate(9),
      ExpectGet(u"SPLC", WirelessVendorGuid, 9, 9, EFI_NOT_FOUND),
      ExpectSet(u"SPLC", WirelessVendorGuid, Publications()[0].DefaultData),
      ExpectLocateLock(EFI_NOT_FOUND),
      ExpectFree(),
  };
  std::string Listing = "Firmware calls:\n";
  for (size_t Index = 0; Index < Expected.size(); Index++) {
    Listing += std::to_string(Index + 1) + ". " + Expected[Index] + "\n";
  }
  // Guards the subtraction below: with output shorter than the listing the unsigned difference
  // would wrap and substr would throw.
  ASSERT_GE(Result.Out.size(), Listing.size());
  // Comparing the very end of the output shows that the boot made no further call after the sixth.
  EXPECT_EQ(Result.Out.substr(Result.Out.size() - Listing.size()), Listing);
  auto Files = SnapshotDirectory(StorePath());
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files.begin()->first, "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
}

// With --json the calls are objects: the service, its arguments, the status as a number
// and as a hex string (the number passes 2^53), whether a fault answered, and the line
// --calls prints.
TEST_F(RegpublishTool, JsonCallsAreObjects) {
  ToolRun Result = Run({"--no-lock-protocol", "--calls", "--json", "--fail", "SetVariable:1:EFI_DEVICE_ERROR"});
  EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
  const nlohmann::ordered_json Report = ParsedJson(Result.Out);
  ASSERT_TRUE(Report.is_object() && Report.contains("calls")) << Result.Out;
  EXPECT_EQ(Report["calls"], ParsedJson(R"([
    {"service": "GetVariable", "name": "Setup", "guid": "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9",
     "attributesWanted": false, "size": 3382, "sizeOut": 3382,
     "status": {"value": 9223372036854775822, "hex": "0x800000000000000E", "text": "Not Found"}, "injected": false,
     "line": "GetVariable(\"Setup\", ec87d643-eba4-4bb5-a1e5-3f3e36b20da9, attributes NULL, size 3382 -> 3382) = 0x800000000000000e"},
    {"service": "AllocatePool", "memoryType": 4, "size": 9,
     "status": {"value": 0, "hex": "0x0", "text": "Success"}, "injected": false, "line": "AllocatePool(type 4, 9) = 0x0"},
    {"service": "GetVariable", "name": "SPLC", "guid": "92daaf2f-c02b-455b-b2ec-f5a3594f4aea",
     "attributesWanted": false, "size": 9, "sizeOut": 9,
     "status": {"value": 9223372036854775822, "hex": "0x800000000000000E", "text": "Not Found"}, "injected": false,
     "line": "GetVariable(\"SPLC\", 92daaf2f-c02b-455b-b2ec-f5a3594f4aea, attributes NULL, size 9 -> 9) = 0x800000000000000e"},
    {"service": "SetVariable", "name": "SPLC", "guid": "92daaf2f-c02b-455b-b2ec-f5a3594f4aea", "attributes": 7,
     "size": 9, "data": "00D007000030750000",
     "status": {"value": 9223372036854775815, "hex": "0x8000000000000007", "text": "Device Error"}, "injected": true,
     "line": "SetVariable(\"SPLC\", 92daaf2f-c02b-455b-b2ec-f5a3594f4aea, 0x7, 9, 00d007000030750000) = 0x8000000000000007 injected"},
    {"service": "FreePool", "status": {"value": 0, "hex": "0x0", "text": "Success"}, "injected": false,
     "line": "FreePool(block) = 0x0"}
  ])")) << Result.Out;
  EXPECT_EQ(Report["status"], ParsedJson(R"({"value": 9223372036854775815, "hex": "0x8000000000000007",
                                             "text": "Device Error"})"));
}

TEST_F(RegpublishTool, AnInjectedFaultEndsTheBootWithThatStatus) {
  // Five ways to write one fault: the service name in either case, and the status as a constant,
  // as its printed text, in hexadecimal and in decimal. 9223372036854775815 is 2^63 + 7, the same
  // value as 0x8000000000000007.
  const std::vector<std::string> Spellings = {"SetVariable:3:EFI_DEVICE_ERROR", "setvariable:3:EFI_DEVICE_ERROR",
                                              "SetVariable:3:Device Error", "SetVariable:3:0x8000000000000007",
                                              "SetVariable:3:9223372036854775815"};
  for (const std::string& Fault : Spellings) {
    SCOPED_TRACE(Fault);
    // Each spelling needs an empty store. Variables left by the round before would be found
    // unchanged and not written, and the third SetVariable call would no longer belong to the
    // third publication.
    std::filesystem::remove_all(StorePath());
    ToolRun Result = Run({"--store", StorePath().string(), "--fail", Fault, "--json"});
    EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
    EXPECT_NE(Result.Out.find("\"text\": \"Device Error\""), std::string::npos) << Result.Out;
    std::vector<JsonPublication> Reported = ParsePublications(Result.Out);
    ASSERT_EQ(Reported.size(), 11u);
    // Each publication makes one SetVariable call on an empty store, so call 3 is entry 2: the
    // entries before it are written, it fails, and those after it are not reached.
    EXPECT_EQ(Reported[1].Outcome, "created");
    EXPECT_EQ(Reported[2].Outcome, "write failed");
    EXPECT_EQ(Reported[3].Outcome, "not reached");
    EXPECT_EQ(SnapshotDirectory(StorePath()).size(), 2u);  // SPLC and WAND
  }
}

// Only EFI_SUCCESS exits 0: a driver that ends with a warning did not succeed, as the
// README and --help say (exit status 1 for any other status). The warning lets the
// service do its work, so every publication is still made and saved.
TEST_F(RegpublishTool, ADriverThatReturnsAWarningExitsOne) {
  const std::vector<std::pair<std::string, std::string>> Rows = {
      {"EFI_WARN_UNKNOWN_GLYPH", "Status: 0x1 (Warning Unknown Glyph)"},
      {"EFI_WARN_STALE_DATA", "Status: 0x5 (Warning Stale Data)"},
  };
  for (const auto& [Warning, StatusLine] : Rows) {
    SCOPED_TRACE(Warning);
    std::filesystem::remove_all(StorePath());
    ToolRun Result = Run({"--store", StorePath().string(), "--fail", "InstallMultipleProtocolInterfaces:1:" + Warning});
    EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
    EXPECT_EQ(Result.Err, "");
    EXPECT_NE(Result.Out.find("\n" + StatusLine + "\n"), std::string::npos) << Result.Out;
    EXPECT_EQ(SnapshotDirectory(StorePath()).size(), 11u);  // every publication saved
  }
}

// A --fail fault whose call the boot never makes did not happen: the run says so, saves
// nothing and ends as bad input; the report still shows the boot that ran.
TEST_F(RegpublishTool, AFaultThatNeverFiresIsBadInputAndNothingIsSaved) {
  ASSERT_EQ(Run({"--store", StorePath().string()}).ExitCode, 0);
  const auto Before = SnapshotDirectory(StorePath());
  const std::filesystem::path Setup = Work.Path() / "setup.bin";
  WriteFileBytes(Setup, std::vector<uint8_t>(3382, 0x22));  // a boot that would rewrite variables
  ToolRun Result =
      Run({"--store", StorePath().string(), "--setup", Setup.string(), "--fail", "GetVariable:99:EFI_NOT_FOUND"});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_EQ(Result.Err,
            "regpublish: --fail GetVariable call 99 -> 0x800000000000000e: fault never fired (the boot made 12 "
            "GetVariable calls); the store was not saved\n");  // Setup's and the eleven publications' reads
  EXPECT_NE(Result.Out.find("Status: 0x0 (Success)\n"), std::string::npos) << Result.Out;
  EXPECT_EQ(Result.Out.find("Saved"), std::string::npos) << Result.Out;  // no Saved column: nothing was
  EXPECT_TRUE(SnapshotDirectory(StorePath()) == Before);

  // One that fires, beside one that does not, still fails the run.
  Result = Run({"--fail", "SetVariable:1:EFI_DEVICE_ERROR", "--fail", "any:1000:1"});
  EXPECT_EQ(Result.ExitCode, 2);
  // The boot ends at SPLC's failed write: Setup's read, the scratch pool, SPLC's read, the
  // write and the pool's release.
  EXPECT_EQ(Result.Err, "regpublish: --fail any call 1000 -> 0x1: fault never fired (the boot made 5 firmware calls)\n");
}

// Another run holding the store: --wait bounds the wait (exit 3, the holder named, the
// store untouched); without it the run says after a second who holds the store and goes
// on waiting until the holder lets go.
TEST_F(RegpublishTool, AWaitForAHeldStoreNamesTheHolderAndWaitEndsIt) {
  ASSERT_EQ(Run({"--store", StorePath().string()}).ExitCode, 0);
  const auto Before = SnapshotDirectory(StorePath());
  StoreLockHolder Holder(StorePath());
  ASSERT_GT(Holder.Pid(), 0);
  const std::string Held = "regpublish: store \"" + StorePath().string() + "\" is";
  const std::string Process = "process " + std::to_string(Holder.Pid());

  ToolRun Bounded = Run({"--store", StorePath().string(), "--wait", "0.2"});
  EXPECT_EQ(Bounded.ExitCode, 3);
  EXPECT_EQ(Bounded.Out, "");
  EXPECT_EQ(Bounded.Err, Held + " still locked by " + Process + " after waiting 0.2 s\n");
  EXPECT_TRUE(SnapshotDirectory(StorePath()) == Before);

  ToolRun Longer = Run({"--store", StorePath().string(), "--wait", "1.5"});
  EXPECT_EQ(Longer.ExitCode, 3);
  EXPECT_EQ(Longer.Err, Held + " locked by " + Process + "; waiting for it\n" + Held + " still locked by " + Process +
                            " after waiting 1.5 s\n");

  // Unbounded: started in the background, it gives the notice and then waits until the
  // holder is gone.
  const std::filesystem::path Err = Work.Path() / "waiting.err";
  pid_t Waiting = -1;
  {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> Words = {REGPUBLISH_PATH, "--store", StorePath().string()};
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&Waiting, REGPUBLISH_PATH, &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
  }
  const std::string Notice = Held + " locked by " + Process + "; waiting for it\n";
  std::string Said;
  for (int Poll = 0; Poll < 600 && Said != Notice; Poll++) {  // the notice comes after 1 s; 30 s at most
    usleep(50000);
    const std::vector<uint8_t> Bytes = ReadFileBytes(Err);
    Said.assign(Bytes.begin(), Bytes.end());
  }
  EXPECT_EQ(Said, Notice);
  int Status = 0;
  EXPECT_EQ(waitpid(Waiting, &Status, WNOHANG), 0);  // still waiting after the notice
  Holder.Kill();
  ASSERT_EQ(waitpid(Waiting, &Status, 0), Waiting);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  const std::vector<uint8_t> Bytes = ReadFileBytes(Err);
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), Notice);  // said once
}

// Status names are the UEFI constants, or the texts the report prints, exactly; a near
// miss is refused with the name it probably means.
// Status names and texts are matched as service names are, ignoring letter case; a near
// miss in blanks, underscores or spelling is refused with the name it most likely means.
TEST_F(RegpublishTool, FailStatusNamesIgnoreLetterCaseWithASuggestionForANearMiss) {
  struct Row {
    std::string Status;
    std::string Expected;  // the status line, or the suggestion in the one-line error
  };
  const std::vector<Row> Rows = {
      {"EFI_VOLUME_CORRUPTED", "Status: 0x800000000000000A (Volume Corrupt)"},
      {"Volume Corrupt", "Status: 0x800000000000000A (Volume Corrupt)"},
      {"EFI_COMPROMISED_DATA", "Status: 0x8000000000000021 (Compromised Data)"},
      {"EFI_END_OF_FILE", "Status: 0x800000000000001F (End of File)"},
      {"Media changed", "Status: 0x800000000000000D (Media changed)"},
      {"0x8000000000000013", "Status: 0x8000000000000013 (Not started)"},
      {"EFI_VOLUME_CORRUPT", "(did you mean EFI_VOLUME_CORRUPTED?)"},
      {"efi_not_found", "Status: 0x800000000000000E (Not Found)"},
      {"Efi_Volume_Corrupted", "Status: 0x800000000000000A (Volume Corrupt)"},
      {"efi_not_fond", "(did you mean EFI_NOT_FOUND?)"},
      {"E_F_I_NOT_FOUND", "(did you mean EFI_NOT_FOUND?)"},
      {"EFI_NOT_FOUND\xFF\xFE", "(did you mean EFI_NOT_FOUND?)"},
      {"EFI_NOT_FOUND ", "(did you mean EFI_NOT_FOUND?)"},
      {"NotFound", "(did you mean EFI_NOT_FOUND?)"},
      {"volume corrupt", "Status: 0x800000000000000A (Volume Corrupt)"},
      {"volume-corrupt", "(did you mean EFI_VOLUME_CORRUPTED?)"},
      {"EFI_ACCES_DENIED", "(did you mean EFI_ACCESS_DENIED?)"},
      {"EFI_RESERVED_29", "such as EFI_NOT_FOUND (see --help)\n"},
      {"", "such as EFI_NOT_FOUND (see --help)\n"},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Status);
    ToolRun Result = Run({"--fail", "SetVariable:1:" + Case.Status});
    if (Case.Expected.rfind("Status:", 0) == 0) {
      EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
      EXPECT_NE(Result.Out.find(Case.Expected + "\n"), std::string::npos) << Result.Out;
    } else {
      EXPECT_EQ(Result.ExitCode, 2);
      EXPECT_EQ(Result.Out, "");
      EXPECT_EQ(Result.Err.rfind("regpublish: bad --fail value", 0), 0u) << Result.Err;
      EXPECT_NE(Result.Err.find(Case.Expected), std::string::npos) << Result.Err;
      EXPECT_EQ(Result.Err.find('\n'), Result.Err.size() - 1) << Result.Err;
    }
  }
}

// A lock request the firmware refuses is requested but leaves the variable unlocked, and
// the report says so in both forms.
TEST_F(RegpublishTool, ARefusedLockRequestIsNotReportedAsLocked) {
  // The second lock request belongs to the second publication, WAND.
  ToolRun Table = Run({"--fail", "RequestToLock:2:EFI_ACCESS_DENIED"});
  EXPECT_EQ(Table.ExitCode, 1) << Table.Err;
  std::istringstream Lines(Table.Out);
  std::string Line;
  std::vector<std::string> Locked;
  std::getline(Lines, Line);  // how "Setup" was read
  std::getline(Lines, Line);  // the header names the column
  // Rows are cut at the header's column position and not split into words from the start, since an
  // outcome such as "not reached" is two words and would shift the count.
  const size_t Column = Line.find("Locked");
  ASSERT_NE(Column, std::string::npos) << Table.Out;
  while (std::getline(Lines, Line) && Line.rfind("Status:", 0) != 0) {
    // substr throws when its start lies past the end, so the start is capped at the line's length;
    // a short row then gives an empty Lock and fails the comparison.
    std::istringstream Words(Line.substr(std::min(Column, Line.size())));
    std::string Lock;
    Words >> Lock;
    Locked.push_back(Line.substr(0, 4) + " " + Lock);
  }
  ASSERT_EQ(Locked.size(), 11u) << Table.Out;
  EXPECT_EQ(Locked[0], "SPLC yes");
  // The table tells three states apart: granted, asked for but refused, and never asked for
  // because the boot ended first.
  EXPECT_EQ(Locked[1], "WAND refused");
  EXPECT_EQ(Locked[2], "WRDD no");
  EXPECT_NE(Table.Out.find("Status: 0x800000000000000F (Access Denied)"), std::string::npos) << Table.Out;

  ToolRun Json = Run({"--fail", "RequestToLock:2:EFI_ACCESS_DENIED", "--json"});
  std::vector<JsonPublication> Reported = ParsePublications(Json.Out);
  ASSERT_EQ(Reported.size(), 11u) << Json.Out;
  // JSON shows the same three states through two flags: true and true, true and false, false and
  // false.
  EXPECT_TRUE(Reported[0].LockRequested && Reported[0].Locked);
  EXPECT_TRUE(Reported[1].LockRequested);
  EXPECT_FALSE(Reported[1].Locked);
  EXPECT_FALSE(Reported[2].LockRequested || Reported[2].Locked);
}

TEST_F(RegpublishTool, BadInputIsRefusedWithExitTwoAndTheStoreUntouched) {
  ASSERT_EQ(Run({"--store", StorePath().string()}).ExitCode, 0);
  std::filesystem::path Malformed = Work.Path() / "malformed";
  std::filesystem::create_directory(Malformed);
  WriteFileBytes(Malformed / "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea", {7, 0});
  WriteFileBytes(Malformed / "WAND-92daaf2f-c02b-455b-b2ec-f5a3594f4aea", {7, 0, 0, 0, 9});
  struct Row {
    std::vector<std::string> Arguments;
    std::string Message;  // part of the one-line error
  };
  const std::string Store = StorePath().string();
  const std::string Missing = (Work.Path() / "no-such-setup.bin").string();
  const std::string Fifo = (Work.Path() / "image.fifo").string();
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // A variable name holding a C1 control (U+0085, next line) is no name of the store.
  std::filesystem::path C1Store = Work.Path() / "c1";
  std::filesystem::create_directory(C1Store);
  WriteFileBytes(C1Store / "a\xC2\x85" "b-92daaf2f-c02b-455b-b2ec-f5a3594f4aea", {7, 0, 0, 0, 9});
  const std::vector<Row> Rows = {
      {{"--store", Store, "--setup", Missing}, "setup file \"" + Missing + "\": No such file or directory"},
      // A control character from the command line is escaped, so the error stays one line.
      {{"--store", Store, "--setup", Missing + "\nsecond"}, "setup file \"" + Missing + "\\x0asecond\": No such"},
      {{"--store", Store, "--fail", "SetVariable:1\r"}, "bad --fail value \"SetVariable:1\\x0d\""},
      // So is a C1 control, which a terminal may take as an escape (U+009B is CSI).
      {{"--store", Store, "--setup", Missing + "\xC2\x9B" "2J"}, "setup file \"" + Missing + "\\xc2\\x9b2J\": No such"},
      {{"--store", C1Store.string()}, "a\\xc2\\x85b-92daaf2f-c02b-455b-b2ec-f5a3594f4aea\": the name holds a control character"},
      // A FIFO nobody writes to is refused at once as an image, not waited on.
      {{"--store", Store, "--image", Fifo}, Fifo + ": cannot read: not a regular file"},
      {{"--store", Store, "--setup", Fifo}, "setup file \"" + Fifo + "\": not a regular file"},
      {{"--store", Malformed.string()}, "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea\": shorter than"},
      {{"--store", Store, "--fail", "SetVariable:1"}, "bad --fail value \"SetVariable:1\""},
      {{"--store", Store, "--fail", "Teleport:1:1"}, "unknown service"},
      {{"--store", Store, "--fail", "SetVariable:0:1"}, "N must be a call number from 1"},
      {{"--store", Store, "--fail", "SetVariable:-1:1"}, "N must be a call number from 1"},
      {{"--store", Store, "--fail", "SetVariable:1:EFI_NOT_A_STATUS"}, "STATUS must be a number or a status name"},
      {{"--store", Store, "--fail", "SetVariable:1:0x1FFFFFFFFFFFFFFFF"}, "STATUS must be a number"},
      {{"--store", Store, "--frobnicate"}, "unknown option \"--frobnicate\" (see --help)"},
      {{"--store"}, "option \"--store\" needs a value (see --help)"},
      {{"--store", Store, "--wait", "-1"}, "bad --wait value \"-1\": SECONDS must be a number of seconds"},
      {{"--store", Store, "--wait", "soon"}, "bad --wait value \"soon\""},
      {{"--store", Store, "--wait", "0.0001"}, "bad --wait value \"0.0001\""},
      {{"--store", Store, "--wait", "86400.001"}, "bad --wait value \"86400.001\""},
      {{"--store", Store, "--wait", ""}, "option \"--wait\" needs a value (see --help)"},
      {{"--wait", "5"}, "--wait needs --store"},
  };
  auto Before = SnapshotDirectory(StorePath());
  auto MalformedBefore = SnapshotDirectory(Malformed);
  for (const Row& Case : Rows) {
    std::string Command;
    for (const std::string& Argument : Case.Arguments) Command += Argument + " ";
    SCOPED_TRACE(Command);
    ToolRun Result = Run(Case.Arguments);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err.rfind("regpublish: ", 0), 0u) << Result.Err;
    EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
    EXPECT_EQ(Result.Err.find('\n'), Result.Err.size() - 1) << Result.Err;  // exactly one line
    EXPECT_TRUE(SnapshotDirectory(StorePath()) == Before);
    EXPECT_TRUE(SnapshotDirectory(Malformed) == MalformedBefore);
  }
}

// A store whose status cannot be learned, or a link to nothing, is refused before the
// boot: nothing is created or saved over, and the error is one line.
TEST_F(RegpublishTool, AStoreThatCannotBeExaminedIsRefusedBeforeTheBoot) {
  const std::filesystem::path Root = Work.Path();
  PlantUnusablePaths(Root);
  struct Row {
    std::filesystem::path Store;
    std::string Message;
  };
  // A name of 256 characters is one more than the 255 bytes that Linux file systems commonly allow
  // for a path component.
  const std::vector<Row> Rows = {
      {Root / "dangling", "a symbolic link to nothing"},
      {Root / "loop-a", "Too many levels of symbolic links"},
      {Root / std::string(256, 'x') / "efivars", "File name too long"},
      {Root / "plain" / "efivars", "Not a directory"},
  };
  // The snapshot covers the whole parent directory, so an entry created beside the refused path is
  // noticed too.
  const auto Before = SnapshotDirectory(Root);
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Message);
    ToolRun Result = Run({"--store", Case.Store.string()});
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    // Compares the entire error, which pins the path, the reason and the single line break at
    // once.
    EXPECT_EQ(Result.Err, "regpublish: store \"" + Case.Store.string() + "\": " + Case.Message + "\n");
  }
  EXPECT_TRUE(SnapshotDirectory(Root) == Before);
  EXPECT_FALSE(std::filesystem::exists(Root / "nowhere"));
}

// Runs regpublish with every file it writes limited to Limit bytes (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so a longer write fails with EFBIG), its output read through pipes,
// which the limit does not cover.
ToolRun RegpublishWithFileSizeLimit(const std::vector<std::string>& Arguments, rlim_t Limit) {
  std::vector<std::string> Words = {REGPUBLISH_PATH};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  // execv takes an array of writable char pointers ended by a null. The pointers aim into Words,
  // so Words must be complete before they are taken and stay unchanged until the exec.
  std::vector<char*> Argv;
  for (std::string& Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);
  int Out[2], Err[2];
  ToolRun Result;
  if (pipe(Out) != 0 || pipe(Err) != 0) return Result;
  const pid_t Child = fork();
  if (Child == 0) {
    // Setting the hard limit as well keeps the program from raising its own limit. The limit and
    // the ignored signal both survive execv, so they can be set here in the child without touching
    // the test process.
    const rlimit Bound = {Limit, Limit};
    setrlimit(RLIMIT_FSIZE, &Bound);
    signal(SIGXFSZ, SIG_IGN);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    // After dup2 the child needs only descriptors 1 and 2; the original pipe ends are closed so
    // that the program does not inherit them.
    close(Out[0]), close(Out[1]), close(Err[0]), close(Err[1]);
    execv(Argv[0], Argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed a second time.
    _exit(127);
  }
  // The parent must give up its write ends, or read would never report end of file and Drain would
  // not return.
  close(Out[1]);
  close(Err[1]);
  auto Drain = [](int Descriptor) {
    std::string Text;
    char Chunk[4096];
    for (ssize_t Count; (Count = read(Descriptor, Chunk, sizeof(Chunk))) > 0;) Text.append(Chunk, Count);
    close(Descriptor);
    return Text;
  };
  // Out is read to its end before Err, which relies on the error text fitting into the pipe's
  // buffer; a longer text would block the child while the parent still waits on Out.
  Result.Out = Drain(Out[0]);
  Result.Err = Drain(Err[0]);
  int Status = 0;
  // ExitCode is set only for a normal exit; a child killed by a signal leaves it at its initial
  // value.
  if (waitpid(Child, &Status, 0) == Child && WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  return Result;
}

// A save that fails part way (here the 3386-byte "Setup" file passes a 1 KiB file size
// limit) still prints the report, marks each publication saved or not, exits 1, and
// leaves every file with its old or its new content.
TEST_F(RegpublishTool, ASaveThatFailsPartWayReportsWhatWasSavedAndExitsOne) {
  ASSERT_EQ(Run({"--store", StorePath().string()}).ExitCode, 0);
  const auto Old = SnapshotDirectory(StorePath());
  // Filling the image with 0x33 makes the settings differ from the defaults stored by the first
  // run, and the two selectors are then set to 7, so that there are changes to save.
  std::vector<uint8_t> Setup(3382, 0x33);
  Setup[0x442] = 7;
  Setup[0x44D] = 7;
  const std::filesystem::path SetupFile = Work.Path() / "Setup.bin";
  WriteFileBytes(SetupFile, Setup);

  ToolRun Result = RegpublishWithFileSizeLimit({"--store", StorePath().string(), "--setup", SetupFile.string()}, 1024);
  EXPECT_EQ(Result.ExitCode, 1);
  const std::filesystem::path SetupVariable = StorePath() / "Setup-ec87d643-eba4-4bb5-a1e5-3f3e36b20da9";
  EXPECT_EQ(Result.Err, "regpublish: cannot write \"" + SetupVariable.string() + "\": File too large\n");
  std::istringstream Lines(Result.Out);
  std::string Line;
  // Skips what comes before the table; the loop ends with the header in Line, or at the end of the
  // output, which the comparison below reports.
  while (std::getline(Lines, Line) && Line.rfind("Name", 0) != 0) {
  }
  // The table of the earlier test without a store has no Saved column; here it is printed because
  // the save failed.
  EXPECT_EQ(Line, "Name  Vendor    Size  Outcome      Locked  Saved Data");
  size_t SavedChanges = 0, Unsaved = 0, Rows = 0;
  while (std::getline(Lines, Line) && Line.rfind("Status:", 0) != 0) {
    SCOPED_TRACE(Line);
    const Publication& Expected = Publications()[Rows++];
    std::istringstream Words(Line);
    std::string Name, Vendor, Size, Outcome, Locked, Saved, Data;
    Words >> Name >> Vendor >> Size >> Outcome >> Locked >> Saved >> Data;
    ASSERT_EQ(Name + "/" + Vendor, Expected.Label);
    const std::vector<uint8_t> Now = ReadFileBytes(StorePath() / FileNameOf(Expected));
    if (Saved == "yes") {
      // Table data has no attributes, so their four bytes are put in front before comparing with
      // the file.
      EXPECT_EQ(HexFromBytes(Now), "07000000" + Data);  // the new content
      // An unchanged row also says "yes", so only rewritten rows count as evidence that something
      // was saved before the failure.
      SavedChanges += Outcome == "rewritten";
    } else {
      ASSERT_EQ(Saved, "no");
      EXPECT_EQ(Outcome, "rewritten");
      // Comparing with the snapshot rules out a truncated or half-written file.
      EXPECT_TRUE(Now == Old.at(FileNameOf(Expected)).Bytes);  // the old content, whole
      Unsaved++;
    }
  }
  EXPECT_EQ(Rows, 11u) << Result.Out;
  // The loop stopped on this line. The boot itself succeeded; the exit code of 1 comes from the
  // save alone.
  EXPECT_EQ(Line, "Status: 0x0 (Success)");
  // Both counts must be above zero, or the save did not fail part way and the loop proved only one
  // of its branches.
  EXPECT_GT(SavedChanges, 0u) << Result.Out;
  EXPECT_GT(Unsaved, 0u) << Result.Out;
  // The first run stored no "Setup", so a failed write must leave no such file, not even a short
  // one.
  EXPECT_FALSE(std::filesystem::exists(SetupVariable));
  for (const auto& [Name, Snapshot] : SnapshotDirectory(StorePath())) {
    EXPECT_NE(Name[0], '.') << Name;  // no temporary file left
  }

  // Without the limit the next run saves the rest.
  ToolRun Next = Run({"--store", StorePath().string(), "--setup", SetupFile.string(), "--json"});
  EXPECT_EQ(Next.ExitCode, 0) << Next.Err;
  // Entries saved before the failure are now unchanged, and those that kept their old content are
  // rewritten.
  for (const JsonPublication& Each : ParsePublications(Next.Out)) {
    EXPECT_TRUE(Each.Outcome == "unchanged" || Each.Outcome == "rewritten") << Each.Name;
  }
  EXPECT_EQ(Next.Out.find("\"saved\": false"), std::string::npos) << Next.Out;
  EXPECT_TRUE(std::filesystem::exists(SetupVariable));
}

}  // namespace
