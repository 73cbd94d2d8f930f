// What the OS tests need beyond the firmware tests: the OS stage's files from the build tree
// (the os_stage folder the prepare script fills) and the check that all is in place.
#include "tests/firmware/os/os_stage.h"

#include <filesystem>

#include "host/uboot/uboot_session.h"

FirmwareImages OsStageImages() {
  const std::filesystem::path Stage = OS_STAGE_DIR;
  FirmwareImages Images = {REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH};
  Images.Os = {Stage / "kernel" / "current" / "vmlinuz", Stage / "initrd.gz", RESERVE_PAGES_EFI_PATH};
  return Images;
}

std::string MissingOsTestParts() {
  std::string Tools = MissingFirmwareTools();
  if (!Tools.empty()) return Tools;
  FirmwareImages Images = OsStageImages();
  for (const std::filesystem::path& File : {Images.Os.Kernel, Images.Os.Initramfs, Images.Os.PageReserver}) {
    if (!std::filesystem::exists(File)) {
      return File.string() +
             " is missing; the test OsStage.Prepare (ctest -L os) or the build target os_stage makes it";
    }
  }
  return "";
}
