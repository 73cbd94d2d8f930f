// What "locked" means on U-Boot, seen from Linux: the lock provider refuses later
// SetVariable calls through the runtime services, but U-Boot's own console command
// setenv -e does not go through that table, so it still rewrites and deletes locked
// publications before the kernel starts, and Linux shows what it left.
#include <gtest/gtest.h>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/os_report.h"
#include "host/uboot/os_start.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "tests/firmware/os/os_stage.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(LinuxOnUbootLock, UbootsOwnSetenvStillRewritesAndDeletesLockedVariables) {
  std::string Missing = MissingOsTestParts();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  const FirmwareImages Images = OsStageImages();
  const std::vector<uint8_t> Rewritten(9, 0x5A);  // as long as "SPLC"
  std::filesystem::path Disk = Scratch.Path() / "disk.img";
  MakeEspDisk(Disk, {{BootImageFileName(BootImage::LockProvider), ReadFileBytes(Images.LockProvider)},
                     {BootImageFileName(BootImage::Driver), ReadFileBytes(Images.Driver)},
                     {KernelFileName, ReadFileBytes(Images.Os.Kernel)},
                     {InitramfsFileName, ReadFileBytes(Images.Os.Initramfs)},
                     {PageReserverFileName, ReadFileBytes(Images.Os.PageReserver)},
                     {"splc.bin", Rewritten}});

  UbootSession Session(Disk, ConsoleTimeout);
  Session.Run("virtio scan");
  for (BootImage Image : {BootImage::LockProvider, BootImage::Driver}) {
    Session.Load(BootImageFileName(Image));
    ImageRun Run =
        ImageRunOfBootefi(Image, Session.Run(std::string("bootefi $loadaddr:$filesize; ") + BootefiResultCommand));
    ASSERT_TRUE(Run.Started) << Run.LoadFailure;
    ASSERT_EQ(Run.Status, EFI_SUCCESS) << Run.Output;
  }
  // Both variables are locked now; U-Boot's console command does not ask the lock.
  Session.Load("splc.bin");
  EXPECT_NE(Session.Run("setenv -e -nv -bs -rt -guid " + GuidText(WirelessVendorGuid) +
                        " -i $loadaddr:$filesize SPLC; echo stored $?")
                .find("stored 0"),
            std::string::npos);
  EXPECT_NE(Session.Run("setenv -e -guid " + GuidText(BluetoothVendorGuid) + " BRDS; echo deleted $?").find("deleted 0"),
            std::string::npos);
  OsRun Linux = StartOs(Session, OsStart{});
  SCOPED_TRACE("the console's last lines:\n" + Session.ConsoleTail(60));
  OsReport Report = ParseOsReport(Linux.Console);

  for (const GoldenPublication& Publication : GoldenPublications(GoldenSetup::Defaults)) {
    SCOPED_TRACE(PublicationName(Publication.Name, Publication.Guid));
    const OsVariable* Seen = FindOsVariable(Report, Publication.Name, Publication.Guid);
    if (Publication.Name == "BRDS") {
      EXPECT_EQ(Seen, nullptr);
      continue;
    }
    ASSERT_NE(Seen, nullptr);
    EXPECT_EQ(Seen->Attributes, 7u);
    const std::vector<uint8_t>& Wanted = Publication.Name == "SPLC" ? Rewritten : Publication.Data;
    EXPECT_EQ(HexOfBytes(Seen->Data), HexOfBytes(Wanted));
  }
  EXPECT_FALSE(Report.Write.has_value());
}

}  // namespace
