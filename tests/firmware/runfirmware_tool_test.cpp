// runfirmware as a user runs it: the table it prints after a boot on U-Boot, its exit
// status, and its one-line refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "host/uboot/uboot_session.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

TEST(RunfirmwareTool, WithoutTheLockProtocolShowsNotFoundAndOnlySplc) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", REGULATORY_IMAGE_DIR, "--no-lock-protocol"}, Scratch.Path());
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
}

TEST(RunfirmwareTool, RefusesBadInputWithOneLine) {
  TemporaryDirectory Scratch;
  struct Case {
    std::vector<std::string> Arguments;
    std::string Error;
  } Cases[] = {
      {{"--images", REGULATORY_IMAGE_DIR, "--setup", (Scratch.Path() / "none").string()},
       "runfirmware: setup file \"" + (Scratch.Path() / "none").string() + "\": No such file or directory\n"},
      {{"--images", REGULATORY_IMAGE_DIR, "--setup", "/dev/zero"},
       "runfirmware: setup file \"/dev/zero\": not a regular file\n"},
      {{"--no-lock-protocol"}, "runfirmware: --images DIR is needed (scripts/run-firmware gives it) (see --help)\n"},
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
}

}  // namespace
