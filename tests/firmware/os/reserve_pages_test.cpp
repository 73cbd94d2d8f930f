// reserve_pages.efi on U-Boot: the range it is given as load options, the load options it
// refuses, and pages that are no longer free.
#include <gtest/gtest.h>

#include "host/common/file_bytes.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/os_start.h"
#include "host/uboot/uboot_session.h"
#include "tests/firmware/os/os_stage.h"
#include "tests/support/temporary_directory.h"

namespace {

// The lines of Text, "\n" removed.
std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

bool HasLine(const std::string& Text, const std::string& Line) {
  std::vector<std::string> Lines = LinesOf(Text);
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST(ReservePages, ReservesTheGivenPagesOnceAndRefusesOtherLoadOptions) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  std::vector<UINT8> Image;
  std::string Error;
  ASSERT_TRUE(ReadBoundedFile(RESERVE_PAGES_EFI_PATH, 1 << 20, &Image, &Error)) << Error;
  std::filesystem::path Disk = Scratch.Path() / "disk.img";
  MakeEspDisk(Disk, {{PageReserverFileName, std::vector<uint8_t>(Image.begin(), Image.end())}});

  const std::string BadOptions =
      "RESERVE FAILED load options are not \"0xADDRESS 0xPAGES\" (page-aligned, 1 to 256 pages)";
  const std::string InvalidParameter = "## Application failed, r = 2";
  const struct {
    const char* Bootargs;  // "" for none
    std::string Line;      // what the image prints
    std::string Failed;    // bootefi's failure line, "" for success
  } Rows[] = {
      {"", BadOptions, InvalidParameter},
      {"0x10F000", BadOptions, InvalidParameter},
      {"0x10F000 2", BadOptions, InvalidParameter},
      {"0x10F001 0x1", BadOptions, InvalidParameter},
      {"0x10F000 0x0", BadOptions, InvalidParameter},
      {"0x10F000 0x101", BadOptions, InvalidParameter},
      {"0x10F000 0x2 x", BadOptions, InvalidParameter},
      {"0x10F000 0x2", "RESERVE 0x10F000 0x2 Success", ""},
      // The same pages again: they are runtime services data now, no longer free.
      {"0x10F000 0x2", "RESERVE 0x10F000 0x2 FAILED 0x800000000000000E", "## Application failed, r = 14"},
  };
  UbootSession Session(Disk, ConsoleTimeout);
  Session.Run("virtio scan");
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string("bootargs \"") + Row.Bootargs + "\"; the console's last lines:\n" + Session.ConsoleTail());
    Session.Load(PageReserverFileName);
    Session.Run(std::string("setenv bootargs ") + Row.Bootargs);
    std::string Output = Session.Run("bootefi $loadaddr:$filesize");
    EXPECT_TRUE(HasLine(Output, Row.Line)) << Output;
    if (Row.Failed.empty()) {
      EXPECT_EQ(Output.find("## Application failed"), std::string::npos) << Output;
    } else {
      EXPECT_TRUE(HasLine(Output, Row.Failed)) << Output;
    }
  }
  Session.Reset();
}

}  // namespace
