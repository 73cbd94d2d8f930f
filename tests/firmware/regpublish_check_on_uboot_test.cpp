// regpublish check on what a real firmware stored: U-Boot runs the driver on a
// patterned "Setup", and the variables it saved in ubootefi.var, as they are and copied
// out in the efivarfs layout, must agree with what the driver publishes; one changed
// byte in the copy must be named with its field.
#include <gtest/gtest.h>

#include "host/common/guid_text.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/uboot_variable_file.h"
#include "host/common/utf8_text.h"
#include "platform/guids.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

TEST(RegpublishCheckOnUboot, AgreesWithWhatUbootStoredAndNamesAChangedByte) {
  const std::vector<uint8_t> Setup = PatternedSetup(3382);

  TemporaryDirectory Scratch;
  const std::filesystem::path Disk = Scratch.Path() / "esp.img";
  std::vector<BootRecord> Boots =
      BootOnUboot({REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH}, Disk,
                  {{{{"Setup", PlatformSetupGuid, Setup}}, {BootImage::LockProvider, BootImage::Driver}}},
                  std::chrono::milliseconds(20000));
  for (const ImageRun& Run : Boots.back().Runs) {
    ASSERT_TRUE(Run.Started) << BootImageFileName(Run.Image) << " not started: " << Run.LoadFailure;
    ASSERT_EQ(Run.Status, EFI_SUCCESS) << BootImageFileName(Run.Image) << " printed:\n" << Run.Output;
  }
  std::optional<std::vector<uint8_t>> File = ReadEspFile(Disk, "ubootefi.var");
  ASSERT_TRUE(File.has_value()) << "no ubootefi.var on the disk";
  const std::filesystem::path Saved = Scratch.Path() / "ubootefi.var";
  WriteFileBytes(Saved, *File);

  ToolRun Run = RunTool(REGPUBLISH_PATH, {"check", "--store", Saved.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("Setup: 3382 bytes read\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("11 of 11 publications agree"), std::string::npos) << Run.Out;

  // The same variables as a copy of /sys/firmware/efi/efivars would hold them.
  UbootVariableFile Parsed = ParseUbootVariableFile(*File);
  ASSERT_TRUE(Parsed.Ok) << Parsed.Error;
  // What U-Boot stored is the golden data, so the agreement above is with the right bytes.
  for (const GoldenPublication& Golden : GoldenPublications(GoldenSetup::Patterned)) {
    const UbootStoredVariable* Stored = nullptr;
    for (const UbootStoredVariable& Variable : Parsed.Variables) {
      if (Utf8FromUcs2(Variable.Name) == Golden.Name && SameGuid(Variable.Guid, Golden.Guid)) Stored = &Variable;
    }
    ASSERT_NE(Stored, nullptr) << PublicationName(Golden.Name, Golden.Guid);
    EXPECT_EQ(Stored->Data, Golden.Data) << PublicationName(Golden.Name, Golden.Guid);
  }
  const std::filesystem::path Copy = Scratch.Path() / "efivars";
  std::filesystem::create_directories(Copy);
  for (const UbootStoredVariable& Variable : Parsed.Variables) {
    std::vector<uint8_t> Bytes = {static_cast<uint8_t>(Variable.Attributes), static_cast<uint8_t>(Variable.Attributes >> 8),
                                  static_cast<uint8_t>(Variable.Attributes >> 16),
                                  static_cast<uint8_t>(Variable.Attributes >> 24)};
    Bytes.insert(Bytes.end(), Variable.Data.begin(), Variable.Data.end());
    WriteFileBytes(Copy / (Utf8FromUcs2(Variable.Name) + "-" + GuidText(Variable.Guid)), Bytes);
  }
  Run = RunTool(REGPUBLISH_PATH, {"check", "--store", Copy.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;

  // WAND byte 3 is WandData byte 1, from Setup 0x44A: (7 * 0x44A + 3) & 0xFF = 0x09.
  const std::filesystem::path Wand = Copy / ("WAND-" + GuidText(WirelessVendorGuid));
  std::vector<uint8_t> Bytes = ReadFileBytes(Wand);
  ASSERT_EQ(Bytes.size(), 4u + 7u);
  ASSERT_EQ(Bytes[4 + 3], 0x09);
  Bytes[4 + 3] = 0x0A;
  WriteFileBytes(Wand, Bytes);
  Run = RunTool(REGPUBLISH_PATH, {"check", "--store", Copy.string()}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("WAND (Wi-Fi): byte 3 (WandData byte 1, from Setup 0x44A) is 0A where the driver publishes 09\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("10 of 11 publications agree"), std::string::npos) << Run.Out;
}

}  // namespace
