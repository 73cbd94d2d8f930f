// The driver on a real UEFI firmware: U-Boot under QEMU, one scenario a row, each on a
// fresh disk. What the probe read back, what U-Boot saved in ubootefi.var and what
// regpublish reports for the built image on the simulated firmware are each held
// against the golden publications of the scenario's "Setup".
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/json_output.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "host/uboot/uboot_variable_file.h"
#include "platform/guids.h"
#include "tests/firmware/images/variable_experiments.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds ConsoleTimeout{20000};
constexpr size_t PublicationCount = 11;

struct Scenario {
  const char* Name;
  std::optional<std::vector<uint8_t>> Setup;  // seeded as "Setup" before the first boot's images
  std::vector<SeededVariable> Stored;         // other variables seeded before the first boot's images
  std::vector<std::vector<BootImage>> Boots;  // the images of each boot, in order, on the same disk
  EFI_STATUS DriverStatus;                    // of every run of the driver
  size_t Published;                           // publications in place: 11, or 1 ("SPLC" only)
  bool LockProvider;                          // the lock provider runs in every boot
  // Writes the driver passes on in each of its runs in the last boot (the lock
  // provider's log covers that boot only).
  std::vector<size_t> WritesPerDriverRun;
  uint64_t MarkerHandles;  // after the last boot
  GoldenSetup Expected;    // the data every publication in place must carry
};

std::ostream& operator<<(std::ostream& Out, const Scenario& Row) { return Out << Row.Name; }

const std::vector<BootImage> WithLock = {BootImage::LockProvider, BootImage::Driver, BootImage::Probe};

const Scenario Scenarios[] = {
    // The regression of the SSE fault: stock U-Boot, no helper at all. The image must
    // run (it used to die on its first SSE instruction), write "SPLC" and then fail to
    // find a lock protocol.
    {"StockUbootNoHelper", std::nullopt, {}, {{BootImage::Driver}}, EFI_NOT_FOUND, 1, false, {}, 0, GoldenSetup::Defaults},
    {"DefaultsWithLockProvider", std::nullopt, {}, {WithLock}, EFI_SUCCESS, 11, true, {11}, 1, GoldenSetup::Defaults},
    {"Setup3382Bytes", PatternedSetup(3382), {}, {WithLock}, EFI_SUCCESS, 11, true, {11}, 1, GoldenSetup::Patterned},
    {"Setup1200Bytes", PatternedSetup(1200), {}, {WithLock}, EFI_SUCCESS, 11, true, {11}, 1, GoldenSetup::Patterned1200},
    {"Setup3383BytesGivesDefaults", PatternedSetup(3383), {}, {WithLock}, EFI_SUCCESS, 11, true, {11}, 1,
     GoldenSetup::Defaults},
    {"NoLockProvider", std::nullopt, {}, {{BootImage::Driver, BootImage::Probe}}, EFI_NOT_FOUND, 1, false, {}, 0,
     GoldenSetup::Defaults},
    {"DriverTwiceInOneBoot",
     std::nullopt,
     {},
     {{BootImage::LockProvider, BootImage::Driver, BootImage::Driver, BootImage::Probe}},
     EFI_SUCCESS,
     11,
     true,
     {11, 0},
     2,
     GoldenSetup::Defaults},
    {"RebootOnTheSameDisk",
     std::nullopt,
     {},
     {{BootImage::LockProvider, BootImage::Driver}, WithLock},
     EFI_SUCCESS,
     11,
     true,
     {0},
     1,
     GoldenSetup::Defaults},
    // Stored content of another length is rewritten whole.
    {"StoredLongWgdsAndShortBluetoothSads",
     std::nullopt,
     {{"WGDS", WirelessVendorGuid, std::vector<uint8_t>(20, 0x5A)}, {"SADS", BluetoothVendorGuid, {0x09}}},
     {WithLock},
     EFI_SUCCESS,
     11,
     true,
     {11},
     1,
     GoldenSetup::Defaults},
};

// regpublish running the built image on the simulated firmware with the same "Setup"
// and stored variables: its data for each publication it printed, in order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> RegpublishData(const Scenario& Row,
                                                                         const TemporaryDirectory& Scratch) {
  std::filesystem::path Store = Scratch.Path() / "efivars";
  std::filesystem::create_directories(Store);
  for (const SeededVariable& Variable : Row.Stored) {
    // efivarfs layout: the attributes (7) as 4 bytes, then the data.
    std::vector<uint8_t> File(4 + Variable.Data.size(), 0);
    File[0] = 7;
    std::copy(Variable.Data.begin(), Variable.Data.end(), File.begin() + 4);
    WriteFileBytes(Store / (Variable.Name + "-" + GuidText(Variable.Guid)), File);
  }
  std::vector<std::string> Arguments = {"--image", REGULATORY_EFI_PATH, "--store", Store.string(), "--json"};
  if (Row.Setup) {
    WriteFileBytes(Scratch.Path() / "Setup.bin", *Row.Setup);
    Arguments.insert(Arguments.end(), {"--setup", (Scratch.Path() / "Setup.bin").string()});
  }
  if (!Row.LockProvider) Arguments.push_back("--no-lock-protocol");
  ToolRun Run = RunTool(REGPUBLISH_PATH, Arguments, Scratch.Path());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Data;
  const JsonValue Report = JsonValue::parse(Run.Out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(Report.is_discarded()) << Run.Out;
  if (Report.is_discarded()) return Data;
  for (const JsonValue& Each : Report["publications"]) {
    if (!Each["data"].is_string()) continue;
    std::vector<uint8_t> Bytes;
    std::string Error;
    EXPECT_TRUE(BytesOfHexText(Each["data"].get<std::string>(), &Bytes, &Error)) << Error;
    Data.push_back({PublicationName(Each["name"].get<std::string>(), *GuidFromText(Each["guid"].get<std::string>(), false)),
                    Bytes});
  }
  return Data;
}

class UbootScenario : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    std::string Missing = MissingFirmwareTools();
    ASSERT_TRUE(Missing.empty()) << Missing;
  }
};

TEST_P(UbootScenario, PublishesTheGoldenBytes) {
  const Scenario& Row = GetParam();
  const std::vector<GoldenPublication>& Expected = GoldenPublications(Row.Expected);
  TemporaryDirectory Scratch;

  // regpublish running the built image on the simulated firmware with the same input.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Regpublish = RegpublishData(Row, Scratch);
  ASSERT_GE(Regpublish.size(), Row.Published);
  for (size_t Index = 0; Index < Row.Published; Index++) {
    EXPECT_EQ(Regpublish[Index].first, PublicationName(Expected[Index].Name, Expected[Index].Guid));
    EXPECT_EQ(Regpublish[Index].second, Expected[Index].Data) << Regpublish[Index].first;
  }

  std::vector<BootPlan> Plans;
  for (const std::vector<BootImage>& Images : Row.Boots) Plans.push_back({{}, Images});
  if (Row.Setup) Plans[0].Seeds.push_back({"Setup", PlatformSetupGuid, *Row.Setup});
  for (const SeededVariable& Variable : Row.Stored) Plans[0].Seeds.push_back(Variable);
  std::filesystem::path Disk = Scratch.Path() / "disk.img";
  std::vector<BootRecord> Boots =
      BootOnUboot({REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH}, Disk, Plans, ConsoleTimeout);
  for (size_t Boot = 0; Boot < Boots.size(); Boot++) {
    std::cout << Row.Name << ": boot " << Boot + 1 << " took " << Boots[Boot].Seconds << " s\n";
  }
  const BootRecord& Last = Boots.back();
  SCOPED_TRACE("the last boot's console:\n" + LastLines(Last.Console, 60));

  for (const BootRecord& Boot : Boots) {
    for (const ImageRun& Run : Boot.Runs) {
      ASSERT_TRUE(Run.Started) << BootImageFileName(Run.Image) << " not started: " << Run.LoadFailure;
      if (Run.Image == BootImage::Driver) {
        EXPECT_EQ(Run.Status, Row.DriverStatus) << "bootefi printed:\n" << Run.Output;
      } else {
        EXPECT_EQ(Run.Status, EFI_SUCCESS) << BootImageFileName(Run.Image) << " printed:\n" << Run.Output;
      }
    }
  }

  // What U-Boot saved for the next boot: exactly the publications in place, attributes 7.
  std::optional<std::vector<uint8_t>> File = ReadEspFile(Disk, "ubootefi.var");
  ASSERT_TRUE(File.has_value()) << "no ubootefi.var on the disk";
  UbootVariableFile Saved = ParseUbootVariableFile(*File);
  ASSERT_TRUE(Saved.Ok) << Saved.Error;
  std::vector<std::string> SavedOurs;
  for (const UbootStoredVariable& Variable : Saved.Variables) {
    if (!SameGuid(Variable.Guid, WirelessVendorGuid) && !SameGuid(Variable.Guid, BluetoothVendorGuid)) continue;
    std::string Name(Variable.Name.begin(), Variable.Name.end());
    SavedOurs.push_back(PublicationName(Name, Variable.Guid));
    bool Found = false;
    for (size_t Index = 0; Index < Row.Published; Index++) {
      if (Expected[Index].Name == Name && SameGuid(Expected[Index].Guid, Variable.Guid)) {
        Found = true;
        EXPECT_EQ(Variable.Attributes, 7u) << SavedOurs.back();
        EXPECT_EQ(Variable.Data, Expected[Index].Data) << SavedOurs.back();
      }
    }
    EXPECT_TRUE(Found) << "ubootefi.var holds " << SavedOurs.back() << ", which the driver must not have written";
  }
  EXPECT_EQ(SavedOurs.size(), Row.Published);

  if (Row.Boots.back().back() != BootImage::Probe) return;
  ProbeReport Probe = ParseProbeReport(Last.Console);
  EXPECT_TRUE(Probe.RuntimeCrcValid);
  EXPECT_EQ(Probe.MarkerHandles, Row.MarkerHandles);
  ASSERT_EQ(Probe.Variables.size(), PublicationCount);
  for (size_t Index = 0; Index < PublicationCount; Index++) {
    const ProbedVariable& Read = Probe.Variables[Index];
    std::string Name = PublicationName(Read.Name, Read.Guid);
    ASSERT_EQ(Name, PublicationName(Expected[Index].Name, Expected[Index].Guid));
    if (Index < Row.Published) {
      EXPECT_EQ(Read.GetStatus, EFI_SUCCESS) << Name;
      EXPECT_EQ(Read.Attributes, 7u) << Name;
      EXPECT_EQ(Read.Data, Expected[Index].Data) << Name;
      EXPECT_EQ(Read.RewriteStatus, Row.LockProvider ? EFI_WRITE_PROTECTED : EFI_SUCCESS) << Name;
    } else {
      EXPECT_EQ(Read.GetStatus, EFI_NOT_FOUND) << Name;
      EXPECT_FALSE(Read.RewriteStatus.has_value()) << Name;
    }
  }

  ASSERT_EQ(Probe.LogPresent, Row.LockProvider);
  if (!Row.LockProvider) return;
  ASSERT_LE(Probe.LogCount, Probe.LogCapacity);
  // Each driver run: its writes, each followed by that variable's lock request, and a
  // lock request for every publication; then the probe's refused rewrites.
  size_t Event = 0;
  for (size_t Run = 0; Run < Row.WritesPerDriverRun.size(); Run++) {
    size_t Writes = 0;
    for (size_t Index = 0; Index < PublicationCount; Index++) {
      std::string Name = PublicationName(Expected[Index].Name, Expected[Index].Guid);
      ASSERT_LT(Event, Probe.Events.size()) << "driver run " << Run + 1 << " ends before " << Name;
      if (Probe.Events[Event].Kind == "SetVariable") {
        const ProbedEvent& Write = Probe.Events[Event++];
        EXPECT_EQ(PublicationName(Write.Name, Write.Guid), Name);
        EXPECT_EQ(Write.Attributes, 7u) << Name;
        EXPECT_EQ(Write.Size, Expected[Index].Data.size()) << Name;
        EXPECT_EQ(Write.Status, EFI_SUCCESS) << Name;
        Writes++;
      }
      ASSERT_LT(Event, Probe.Events.size());
      const ProbedEvent& Lock = Probe.Events[Event++];
      EXPECT_EQ(Lock.Kind, "RequestToLock") << Name;
      EXPECT_EQ(PublicationName(Lock.Name, Lock.Guid), Name);
      EXPECT_EQ(Lock.Status, EFI_SUCCESS) << Name;
    }
    EXPECT_EQ(Writes, Row.WritesPerDriverRun[Run]) << "driver run " << Run + 1;
  }
  for (size_t Index = 0; Index < PublicationCount; Index++, Event++) {
    ASSERT_LT(Event, Probe.Events.size());
    EXPECT_EQ(Probe.Events[Event].Kind, "Refused");
    EXPECT_EQ(Probe.Events[Event].Status, EFI_WRITE_PROTECTED);
  }
  EXPECT_EQ(Event, Probe.Events.size()) << "the log holds more than the driver's and the probe's calls";
}

// The variable services' answers the simulated firmware must give too
// (SimulatedFirmwareVariables runs the same rows on the simulation).
TEST(UbootVariableServices, AnswerTheExperimentsAsRecorded) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  std::vector<BootRecord> Boots = BootOnUboot({REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH},
                                              Scratch.Path() / "disk.img", {{{}, {BootImage::Probe}}}, ConsoleTimeout);
  SCOPED_TRACE("the console:\n" + LastLines(Boots.back().Console, 40));
  ProbeReport Probe = ParseProbeReport(Boots.back().Console);
  ASSERT_EQ(Probe.Experiments.size(), VariableExperimentCount);
  for (size_t Index = 0; Index < VariableExperimentCount; Index++) {
    const VariableExperiment& Row = VariableExperiments[Index];
    const ProbedExperiment& Answer = Probe.Experiments[Index];
    SCOPED_TRACE("experiment " + std::to_string(Index) + ", attributes " + HexNumber(Row.Attributes) + ", size " +
                 std::to_string(Row.Size));
    EXPECT_EQ(Answer.Status, Row.Status);
    if (Row.Call != ExperimentSet) {
      EXPECT_EQ(Answer.Size, Row.SizeOut);
    }
    if (Row.Call == ExperimentGet) {
      EXPECT_EQ(Answer.Attributes, Row.AttributesOut);
    }
  }
}

// Probe lines are read strictly: a number or byte with a sign, or a second "0x", is
// refused instead of wrapped round or skipped over.
TEST(ProbeReportParse, RefusesSignedOrDoublyPrefixedFields) {
  auto Console = [](const std::string& Line) { return "PROBE BEGIN\nPROBE " + Line + "\nPROBE END\n"; };
  ProbeReport Good = ParseProbeReport(Console("MARKER handles 2\nPROBE DEVPATH 7fFF04 End"));
  EXPECT_EQ(Good.MarkerHandles, 2u);
  ASSERT_EQ(Good.DevicePaths.size(), 1u);
  EXPECT_EQ(Good.DevicePaths[0].Bytes, (std::vector<uint8_t>{0x7F, 0xFF, 0x04}));
  EXPECT_EQ(Good.DevicePaths[0].Text, "End");
  // Each refused for the field it names, the line quoted in front.
  const struct {
    const char* Line;
    const char* Reason;
  } Rows[] = {
      {"MARKER handles -1", "\"-1\" is not a number"},
      {"MARKER handles +2", "\"+2\" is not a number"},
      {"DEVPATH -1 End", "\"-1\": bad hexadecimal digit '-' at character 0"},
      {"DEVPATH +f End", "\"+f\": bad hexadecimal digit '+' at character 0"},
      {"DEVPATH 7g End", "\"7g\": bad hexadecimal digit 'g' at character 1"},
      {"EXPERIMENT 0 status 0x-1 size 0 attributes 0x0", "\"-1\" is not a number"},
      {"EXPERIMENT 0 status 0x0x5 size 0 attributes 0x0", "\"0x5\" is not a number"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Line);
    try {
      ParseProbeReport(Console(Row.Line));
      ADD_FAILURE() << "accepted";
    } catch (const ProbeReportError& Refused) {
      EXPECT_EQ(std::string(Refused.what()), "probe line \"" + std::string(Row.Line) + "\": " + Row.Reason);
    }
  }
}

// An image counts as run only when the console shows U-Boot started it; the lines are
// as U-Boot 2023.01 prints them.
TEST(BootefiOutput, AnImageIsRunOnlyWhenUbootShowsItStarted) {
  const std::string Booting = "Booting /MemoryMapped(0x0,0x2000000,0x1000)\n";
  struct Case {
    const char* What;
    std::string Output;
    bool Started;
    EFI_STATUS Status;
    std::string LoadFailure;
  } Cases[] = {
      {"returned success", Booting + "bootefi returned 0", true, EFI_SUCCESS, ""},
      {"printed lines, returned success", "** Unable to read file ubootefi.var **\n" + Booting + "PROBE BEGIN\nbootefi returned 0",
       true, EFI_SUCCESS, ""},
      {"terminal queries before Booting", "\x1b" "7\x1b[r\x1b[999;999H\x1b[6n\x1b" "8" + Booting + "bootefi returned 0",
       true, EFI_SUCCESS, ""},
      {"returned an error", Booting + "## Application failed, r = 14\nbootefi returned 1", true, EFI_NOT_FOUND, ""},
      {"not a PE file", Booting + "Not a PE-COFF file\nLoading image failed\nbootefi returned 1", false, EFI_SUCCESS,
       "Not a PE-COFF file; Loading image failed"},
      {"load failed, yet 0", Booting + "Loading image failed\nbootefi returned 0", false, EFI_SUCCESS,
       "Loading image failed"},
      {"failed without a line", Booting + "bootefi returned 1", false, EFI_SUCCESS, "bootefi returned 1"},
      {"no result", Booting, false, EFI_SUCCESS, "bootefi's result is missing"},
      {"no Booting line", "Not a PE-COFF file\nbootefi returned 0", false, EFI_SUCCESS,
       "bootefi printed no \"Booting\" line"},
      {"a bad status number", Booting + "## Application failed, r = -1\nbootefi returned 1", false, EFI_SUCCESS,
       "## Application failed, r = -1"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.What);
    ImageRun Run = ImageRunOfBootefi(BootImage::Driver, Row.Output);
    EXPECT_EQ(Run.Started, Row.Started);
    EXPECT_EQ(Run.Status, Row.Status);
    EXPECT_EQ(Run.LoadFailure, Row.LoadFailure);
    EXPECT_EQ(Run.Output.find("bootefi returned"), std::string::npos) << Run.Output;
  }
}

// QEMU reads "," as the end of the disk's file name; a directory holding one (from
// TMPDIR, say) must still boot the disk that was written.
TEST(UbootSessionDisk, BootsFromAPathWithAComma) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  std::filesystem::path Directory = Scratch.Path() / "a,readonly=on,b";
  std::filesystem::create_directory(Directory);
  std::vector<BootRecord> Boots = BootOnUboot({REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH},
                                              Directory / "disk.img", {{{}, {BootImage::Probe}}}, ConsoleTimeout);
  ASSERT_EQ(Boots.size(), 1u);
  ASSERT_EQ(Boots[0].Runs.size(), 1u);
  EXPECT_TRUE(Boots[0].Runs[0].Started) << Boots[0].Runs[0].LoadFailure;
  EXPECT_EQ(Boots[0].Runs[0].Status, EFI_SUCCESS) << LastLines(Boots[0].Console, 40);
}

INSTANTIATE_TEST_SUITE_P(Firmware, UbootScenario, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario>& Info) { return std::string(Info.param.Name); });

}  // namespace
