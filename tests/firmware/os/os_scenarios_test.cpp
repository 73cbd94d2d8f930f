// The operating system's view: U-Boot runs the driver, then boots a stock Debian kernel
// whose /init lists every efivarfs file. One scenario a row, each on a fresh disk. What
// Linux shows is held against the golden bytes, against the store regpublish leaves
// from the same "Setup", and against what the probe read during boot; a write from the
// OS must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/os_report.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "tests/firmware/os/os_stage.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

constexpr uint32_t PublishedAttributes = 7;  // non-volatile, boot-service and runtime access

struct OsScenario {
  const char* Name;
  std::optional<std::vector<uint8_t>> Setup;  // seeded as "Setup" before the first boot's images
  GoldenSetup Expected;                       // the data of every publication in place
  std::vector<std::vector<BootImage>> Boots;  // each boot's images, on the same disk; each boot ends in Linux
  size_t Published;                           // publications in place: 11, or 1 ("SPLC" only)
  bool LockProvider;
};

std::ostream& operator<<(std::ostream& Out, const OsScenario& Row) { return Out << Row.Name; }

const std::vector<BootImage> WithLock = {BootImage::LockProvider, BootImage::Driver, BootImage::Probe};

const OsScenario Scenarios[] = {
    {"Defaults", std::nullopt, GoldenSetup::Defaults, {WithLock}, 11, true},
    {"PatternedSetup", PatternedSetup(3382), GoldenSetup::Patterned, {WithLock}, 11, true},
    {"Setup1200Bytes", PatternedSetup(1200), GoldenSetup::Patterned1200, {WithLock}, 11, true},
    {"NoLockProvider", std::nullopt, GoldenSetup::Defaults, {{BootImage::Driver, BootImage::Probe}}, 1, false},
    {"DriverTwiceBeforeTheOs",
     std::nullopt,
     GoldenSetup::Defaults,
     {{BootImage::LockProvider, BootImage::Driver, BootImage::Driver, BootImage::Probe}},
     11,
     true},
    {"SecondBootOfTheSameDisk", PatternedSetup(3382), GoldenSetup::Patterned, {WithLock, WithLock}, 11, true},
};

bool IsPublicationGuid(const EFI_GUID& Guid) {
  return SameGuid(Guid, WirelessVendorGuid) || SameGuid(Guid, BluetoothVendorGuid);
}

// The files regpublish leaves in a fresh store after running the built image with the
// same "Setup" and lock protocol, by file name.
std::map<std::string, std::vector<uint8_t>> RegpublishStore(const OsScenario& Row, const TemporaryDirectory& Scratch) {
  std::filesystem::path Store = Scratch.Path() / "store";
  std::filesystem::create_directories(Store);
  std::vector<std::string> Arguments = {"--image", REGULATORY_EFI_PATH, "--store", Store.string()};
  if (Row.Setup) {
    WriteFileBytes(Scratch.Path() / "Setup.bin", *Row.Setup);
    Arguments.insert(Arguments.end(), {"--setup", (Scratch.Path() / "Setup.bin").string()});
  }
  if (!Row.LockProvider) Arguments.push_back("--no-lock-protocol");
  ToolRun Run = RunTool(REGPUBLISH_PATH, Arguments, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, Row.LockProvider ? 0 : 1) << Run.Out << Run.Err;
  std::map<std::string, std::vector<uint8_t>> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Store)) {
    if (Entry.is_regular_file()) Files[Entry.path().filename().string()] = ReadFileBytes(Entry.path());
  }
  return Files;
}

class LinuxOnUboot : public testing::TestWithParam<OsScenario> {
 protected:
  void SetUp() override {
    std::string Missing = MissingOsTestParts();
    ASSERT_TRUE(Missing.empty()) << Missing;
  }
};

TEST_P(LinuxOnUboot, ShowsThePublicationsAsTheDriverWroteThem) {
  const OsScenario& Row = GetParam();
  const std::vector<GoldenPublication>& Golden = GoldenPublications(Row.Expected);
  TemporaryDirectory Scratch;
  const std::map<std::string, std::vector<uint8_t>> Store = RegpublishStore(Row, Scratch);

  const std::string Target = "SPLC-" + GuidText(WirelessVendorGuid);
  std::vector<BootPlan> Plans;
  for (const std::vector<BootImage>& Images : Row.Boots) Plans.push_back({{}, Images, OsStart{Target}});
  if (Row.Setup) Plans[0].Seeds.push_back({"Setup", PlatformSetupGuid, *Row.Setup});
  std::vector<BootRecord> Boots = BootOnUboot(OsStageImages(), Scratch.Path() / "disk.img", Plans, ConsoleTimeout);

  for (size_t Boot = 0; Boot < Boots.size(); Boot++) {
    const BootRecord& Record = Boots[Boot];
    ASSERT_TRUE(Record.Os.has_value());
    std::cout << Row.Name << ": boot " << Boot + 1 << " took " << Record.Seconds << " s, of which Linux "
              << Record.Os->Seconds << " s\n";
    SCOPED_TRACE("boot " + std::to_string(Boot + 1) + "; the console's last lines:\n" + LastLines(Record.Console, 60));
    for (const ImageRun& Run : Record.Runs) {
      ASSERT_TRUE(Run.Started) << BootImageFileName(Run.Image) << " was not started: " << Run.LoadFailure;
      EFI_STATUS Wanted = Run.Image == BootImage::Driver && !Row.LockProvider ? EFI_NOT_FOUND : EFI_SUCCESS;
      EXPECT_EQ(Run.Status, Wanted) << BootImageFileName(Run.Image) << " printed:\n" << Run.Output;
    }
    OsReport Linux = ParseOsReport(Record.Os->Console);
    ProbeReport Probe = ParseProbeReport(Record.Console);
    ASSERT_EQ(Probe.Variables.size(), Golden.size());

    // Linux shows exactly the publications in place, each with the golden bytes, as the
    // probe read it during boot and as regpublish's store holds it.
    std::vector<std::string> Shown;
    for (const OsVariable& Variable : Linux.Variables) {
      if (IsPublicationGuid(Variable.Guid)) Shown.push_back(Variable.FileName);
    }
    std::vector<std::string> Wanted;
    for (size_t Index = 0; Index < Row.Published; Index++) {
      Wanted.push_back(Golden[Index].Name + "-" + GuidText(Golden[Index].Guid));
    }
    std::sort(Shown.begin(), Shown.end());
    std::sort(Wanted.begin(), Wanted.end());
    EXPECT_EQ(Shown, Wanted);
    for (size_t Index = 0; Index < Golden.size(); Index++) {
      const GoldenPublication& Expected = Golden[Index];
      const std::string File = Expected.Name + "-" + GuidText(Expected.Guid);
      SCOPED_TRACE(File);
      const OsVariable* Seen = FindOsVariable(Linux, Expected.Name, Expected.Guid);
      auto Stored = Store.find(File);
      if (Index >= Row.Published) {
        EXPECT_EQ(Seen, nullptr);
        EXPECT_EQ(Stored, Store.end());
        EXPECT_EQ(Probe.Variables[Index].GetStatus, EFI_NOT_FOUND);
        continue;
      }
      ASSERT_NE(Seen, nullptr);
      EXPECT_EQ(Seen->Attributes, PublishedAttributes);
      EXPECT_EQ(HexOfBytes(Seen->Data), HexOfBytes(Expected.Data));
      ASSERT_NE(Stored, Store.end()) << "regpublish's store has no such file";
      EXPECT_EQ(HexOfBytes(EfivarfsFileBytes(*Seen)), HexOfBytes(Stored->second));
      const ProbedVariable& Read = Probe.Variables[Index];
      ASSERT_EQ(Read.Name + "-" + GuidText(Read.Guid), File);
      EXPECT_EQ(Read.GetStatus, EFI_SUCCESS);
      EXPECT_EQ(Read.Attributes, Seen->Attributes);
      EXPECT_EQ(HexOfBytes(Read.Data), HexOfBytes(Seen->Data));
    }
    // regpublish's store holds nothing of the radios' that Linux does not show.
    for (const auto& [File, Bytes] : Store) {
      if (File.rfind("Setup-", 0) == 0) continue;
      EXPECT_NE(std::find(Shown.begin(), Shown.end(), File), Shown.end()) << "the store's " << File;
    }

    // "Setup" as seeded, in Linux and in the store alike.
    const OsVariable* Setup = FindOsVariable(Linux, "Setup", PlatformSetupGuid);
    const std::string SetupFile = "Setup-" + GuidText(PlatformSetupGuid);
    if (Row.Setup) {
      ASSERT_NE(Setup, nullptr);
      EXPECT_EQ(Setup->Attributes, PublishedAttributes);
      EXPECT_EQ(HexOfBytes(Setup->Data), HexOfBytes(*Row.Setup));
      ASSERT_EQ(Store.count(SetupFile), 1u);
      EXPECT_EQ(HexOfBytes(EfivarfsFileBytes(*Setup)), HexOfBytes(Store.at(SetupFile)));
    } else {
      EXPECT_EQ(Setup, nullptr);
    }

    // regpublish check over a copy of what Linux showed, as a user checks a board: all
    // eleven agree, or, without the lock provider, the ten the driver never reached are
    // named as not stored.
    const std::filesystem::path Copy = Scratch.Path() / ("linux-efivars-" + std::to_string(Boot + 1));
    std::filesystem::create_directories(Copy);
    for (const OsVariable& Variable : Linux.Variables) WriteFileBytes(Copy / Variable.FileName, EfivarfsFileBytes(Variable));
    ToolRun Check = RunTool(REGPUBLISH_PATH, {"check", "--store", Copy.string()}, Scratch.Path());
    EXPECT_EQ(Check.ExitCode, Row.Published == Golden.size() ? 0 : 1) << Check.Out << Check.Err;
    EXPECT_NE(Check.Out.find(std::to_string(Row.Published) + " of 11 publications agree"), std::string::npos)
        << Check.Out << Check.Err;

    // This U-Boot has no SetVariable at runtime: efivarfs is read-only, and the file
    // keeps its bytes.
    ASSERT_TRUE(Linux.Write.has_value()) << "the /init tried no write";
    EXPECT_EQ(Linux.Write->Target, Target);
    EXPECT_TRUE(Linux.Write->Refused);
    EXPECT_NE(Linux.Write->Error.find("Read-only file system"), std::string::npos) << Linux.Write->Error;
    ASSERT_TRUE(Linux.Write->Reread.has_value());
    EXPECT_EQ(Linux.Write->Reread->Attributes, PublishedAttributes);
    EXPECT_EQ(HexOfBytes(Linux.Write->Reread->Data), HexOfBytes(Golden[0].Data));
  }
}

INSTANTIATE_TEST_SUITE_P(Os, LinuxOnUboot, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<OsScenario>& Info) { return std::string(Info.param.Name); });

}  // namespace
