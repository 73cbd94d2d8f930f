// runfirmware as a user runs it: the table it prints after a boot on U-Boot, its exit
// status, and its one-line refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

#include "host/uboot/firmware_boot.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

// An images folder holding the driver and the probe, and the lock provider when asked.
std::filesystem::path ImagesFolder(const TemporaryDirectory& Scratch, bool LockProvider) {
  std::filesystem::path Images = Scratch.Path() / "images";
  std::filesystem::create_directory(Images);
  for (const char* Image : {"regulatory.efi", "probe.efi", "lock_provider.efi"}) {
    if (!LockProvider && std::string(Image) == "lock_provider.efi") continue;
    std::filesystem::copy_file(std::filesystem::path(REGULATORY_IMAGE_DIR) / Image, Images / Image);
  }
  return Images;
}

// Without the lock protocol no lock_provider.efi is needed: the folder has none.
TEST(RunfirmwareTool, WithoutTheLockProtocolShowsNotFoundAndOnlySplc) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", ImagesFolder(Scratch, false).string(), "--no-lock-protocol"},
                        Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 1) << Run.Err;
  EXPECT_NE(Run.Out.find("regulatory.efi: 0x800000000000000E (Not Found) (U-Boot: r = 14)\n"), std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("SPLC  Wi-Fi     Success     0x7           9  Success         00D007000030750000\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("WAND  Wi-Fi     Not Found   -             -  -               -\n"), std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("Marker protocol: on 0 handles\nLock provider: not loaded\n"), std::string::npos) << Run.Out;
}

// A regulatory.efi that U-Boot cannot load is not reported as run: the tool says so
// with U-Boot's lines and exits 1.
TEST(RunfirmwareTool, AnImageUbootCannotLoadIsNotStarted) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  std::filesystem::path Images = Scratch.Path() / "images";
  std::filesystem::create_directory(Images);
  for (const char* Helper : {"lock_provider.efi", "probe.efi"}) {
    std::filesystem::copy_file(std::filesystem::path(REGULATORY_IMAGE_DIR) / Helper, Images / Helper);
  }
  // 4 KiB of random bytes (a fixed seed, so that a failure can be run again).
  std::mt19937 Random(21);
  std::vector<uint8_t> Noise(4096);
  for (uint8_t& Byte : Noise) Byte = static_cast<uint8_t>(Random());
  ASSERT_FALSE(Noise[0] == 'M' && Noise[1] == 'Z');
  WriteFileBytes(Images / "regulatory.efi", Noise);

  ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", Images.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("lock_provider.efi: 0x0 (Success)\n"
                         "regulatory.efi: not started; U-Boot: Not a PE-COFF file; Loading image failed\n"
                         "probe.efi: 0x0 (Success)\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_EQ(Run.Out.find("regulatory.efi: 0x"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("SPLC  Wi-Fi     Not Found"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("Marker protocol: on 0 handles\n"), std::string::npos) << Run.Out;

  // --json says the same: no status, U-Boot's lines instead, and exit 1.
  ToolRun Json = RunTool(RUNFIRMWARE_PATH, {"--images", Images.string(), "--json"}, Scratch.Path());
  EXPECT_EQ(Json.ExitCode, 1) << Json.Out << Json.Err;
  const nlohmann::ordered_json Report = nlohmann::ordered_json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Report.is_object()) << Json.Out;
  ASSERT_EQ(Report["images"].size(), 3u) << Json.Out;
  EXPECT_EQ(Report["images"][1], nlohmann::ordered_json::parse(R"({"image": "regulatory.efi", "started": false,
    "status": null, "ubootLine": "Not a PE-COFF file; Loading image failed"})"));
  EXPECT_EQ(Report["images"][2]["started"], true);
}

// A "Setup" longer than the driver reads is stored, and the report says the driver
// then publishes its defaults; the console is shown with U-Boot's terminal queries as
// escaped text, never as the bytes a terminal would act on.
TEST(RunfirmwareTool, ALongSetupIsSaidToGiveTheDefaultsAndTheConsoleIsEscaped) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  WriteFileBytes(Scratch.Path() / "long.bin", PatternedSetup(3383));
  ToolRun Run = RunTool(
      RUNFIRMWARE_PATH, {"--images", REGULATORY_IMAGE_DIR, "--setup", (Scratch.Path() / "long.bin").string(), "--console"},
      Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("\nSetup: 3383 bytes stored with setenv -e before the driver ran, longer than the 3382 the "
                         "driver reads (Buffer Too Small): built-in defaults published\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("SPLC  Wi-Fi     Success     0x7           9  Write Protected 00D007000030750000\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("\\x1b[6n"), std::string::npos) << "U-Boot's cursor-position query, escaped";
  EXPECT_NE(Run.Out.find("=> bootefi $loadaddr:$filesize"), std::string::npos) << "the console itself";
  for (char Character : Run.Out) {
    unsigned char Byte = static_cast<unsigned char>(Character);
    ASSERT_TRUE(Byte >= 0x20 || Character == '\n') << "control byte " << int(Byte) << " in the output";
  }
}

// The largest "Setup" runfirmware lets through is the largest U-Boot stores: one byte
// more and U-Boot refuses it.
TEST(RunfirmwareTool, UbootStoresASetupUpToTheLimitAndNoMore) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  const FirmwareImages Images = {REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH};
  for (size_t Size : {UbootLargestSetup, UbootLargestSetup + 1}) {
    SCOPED_TRACE(std::to_string(Size) + " bytes");
    BootPlan Plan{{{"Setup", PlatformSetupGuid, std::vector<uint8_t>(Size, 0xA5)}}, {}};
    if (Size == UbootLargestSetup) {
      EXPECT_NO_THROW(BootOnUboot(Images, Scratch.Path() / "disk.img", {Plan}, std::chrono::milliseconds(20000)));
    } else {
      try {
        BootOnUboot(Images, Scratch.Path() / "disk.img", {Plan}, std::chrono::milliseconds(20000));
        ADD_FAILURE() << "U-Boot stored it";
      } catch (const std::runtime_error& Refused) {
        EXPECT_NE(std::string(Refused.what()).find("## Failed to set EFI variable (out of memory)"), std::string::npos)
            << Refused.what();
      }
    }
  }
}

// --json says what the table says: each image's status (as a number and a hex string),
// the publications as the probe read them, the marker and the lock provider.
TEST(RunfirmwareTool, JsonReportsTheSameBoot) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", REGULATORY_IMAGE_DIR, "--no-lock-protocol", "--json"},
                        Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 1) << Run.Err;
  const nlohmann::ordered_json Report = nlohmann::ordered_json::parse(Run.Out, nullptr, false);
  ASSERT_TRUE(Report.is_object()) << Run.Out;
  EXPECT_EQ(Report["setupBytes"], nullptr);
  EXPECT_EQ(Report["images"], nlohmann::ordered_json::parse(R"([
    {"image": "regulatory.efi", "started": true,
     "status": {"value": 9223372036854775822, "hex": "0x800000000000000E", "text": "Not Found"}, "ubootLine": null},
    {"image": "probe.efi", "started": true, "status": {"value": 0, "hex": "0x0", "text": "Success"}, "ubootLine": null}
  ])")) << Run.Out;
  const nlohmann::ordered_json& Variables = Report["report"]["variables"];
  ASSERT_EQ(Variables.size(), 11u) << Run.Out;
  EXPECT_EQ(Variables[0], nlohmann::ordered_json::parse(R"({"name": "SPLC", "vendor": "Wi-Fi",
    "guid": "92daaf2f-c02b-455b-b2ec-f5a3594f4aea", "getStatus": {"value": 0, "hex": "0x0", "text": "Success"},
    "attributes": 7, "size": 9, "data": "00D007000030750000",
    "rewriteStatus": {"value": 0, "hex": "0x0", "text": "Success"}})"));
  EXPECT_EQ(Variables[1]["name"], "WAND");
  EXPECT_EQ(Variables[1]["getStatus"]["hex"], "0x800000000000000E");
  EXPECT_EQ(Variables[1]["data"], nullptr);
  EXPECT_EQ(Report["report"]["markerHandles"], 0);
  EXPECT_EQ(Report["report"]["lockProvider"], nullptr);
  EXPECT_FALSE(Report.contains("console"));
}

// A boot whose report cannot be written is no success, and the line gives the write's
// own reason, in both output forms.
TEST(RunfirmwareTool, AReportLostToAFullDiskFailsWithItsReason) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  for (const std::vector<std::string>& Arguments :
       {std::vector<std::string>{"--images", REGULATORY_IMAGE_DIR},
        std::vector<std::string>{"--images", REGULATORY_IMAGE_DIR, "--json"}}) {
    ToolRun Run = RunTool(RUNFIRMWARE_PATH, Arguments, Scratch.Path(), "", "/dev/full");
    EXPECT_EQ(Run.ExitCode, 1) << Arguments.back();
    EXPECT_EQ(Run.Err, "runfirmware: cannot write the report: No space left on device\n") << Arguments.back();
  }
}

TEST(RunfirmwareTool, RefusesBadInputWithOneLine) {
  TemporaryDirectory Scratch;
  std::filesystem::create_directory(Scratch.Path() / "no-driver");
  WriteFileBytes(Scratch.Path() / "over.bin", std::vector<uint8_t>(UbootLargestSetup + 1, 0));
  struct Case {
    std::vector<std::string> Arguments;
    std::string Error;
  } Cases[] = {
      {{"--images", REGULATORY_IMAGE_DIR, "--setup", (Scratch.Path() / "none").string()},
       "runfirmware: setup file \"" + (Scratch.Path() / "none").string() + "\": No such file or directory\n"},
      {{"--images", REGULATORY_IMAGE_DIR, "--setup", "/dev/zero"},
       "runfirmware: setup file \"/dev/zero\": not a regular file\n"},
      {{"--no-lock-protocol"}, "runfirmware: --images DIR is needed (scripts/run-firmware gives it) (see --help)\n"},
      {{"--images", (Scratch.Path() / "none").string()},
       "runfirmware: --images folder \"" + (Scratch.Path() / "none").string() + "\": No such file or directory\n"},
      {{"--images", "/dev/null"}, "runfirmware: --images folder \"/dev/null\": not a folder\n"},
      {{"--images", (Scratch.Path() / "no-driver").string(), "--no-lock-protocol"},
       "runfirmware: image \"" + (Scratch.Path() / "no-driver" / "regulatory.efi").string() +
           "\": No such file or directory\n"},
      {{"--images", REGULATORY_IMAGE_DIR, "--setup", (Scratch.Path() / "over.bin").string()},
       "runfirmware: setup file \"" + (Scratch.Path() / "over.bin").string() + "\": " +
           std::to_string(UbootLargestSetup + 1) + " bytes, more than U-Boot's limit of " +
           std::to_string(UbootLargestSetup) + " bytes for \"Setup\" (its variable store holds 16 KiB in all)\n"},
  };
  WriteFileBytes(Scratch.Path() / "empty", {});
  for (const Case& Row : Cases) {
    ToolRun Run = RunTool(RUNFIRMWARE_PATH, Row.Arguments, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 2) << Row.Error;
    EXPECT_EQ(Run.Err.substr(0, Run.Err.find('\n') + 1), Row.Error);
    EXPECT_EQ(Run.Out, "");
  }
  ToolRun Empty = RunTool(RUNFIRMWARE_PATH, {"--images", REGULATORY_IMAGE_DIR, "--setup", (Scratch.Path() / "empty").string()},
                          Scratch.Path());
  EXPECT_EQ(Empty.ExitCode, 2);
  EXPECT_NE(Empty.Err.find("empty; U-Boot stores no empty variable"), std::string::npos) << Empty.Err;

  // A temporary folder that cannot be made is the firmware not run (3), in one line.
  ToolRun NoTemporary =
      RunTool("/usr/bin/env", {"TMPDIR=/nonexistent", RUNFIRMWARE_PATH, "--images", REGULATORY_IMAGE_DIR}, Scratch.Path());
  EXPECT_EQ(NoTemporary.ExitCode, 3) << NoTemporary.Err;
  EXPECT_EQ(NoTemporary.Err,
            "runfirmware: cannot create a temporary directory for the disk image in TMPDIR \"/nonexistent\": No such "
            "file or directory\n");
  EXPECT_EQ(NoTemporary.Out, "");
}

}  // namespace
