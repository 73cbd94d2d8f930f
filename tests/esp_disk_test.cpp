// The EFI system partition disk, made and read back with mtools: a file it holds comes
// back byte for byte, a file it does not hold is missing, and every other failure (no
// disk at all, a file that is not a disk) is an error, never "missing".
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/uboot/esp_disk.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(EspDisk, ReadsBackWhatItWasMadeWith) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Disk = Scratch.Path() / "esp.img";
  const std::vector<uint8_t> Bytes = {0x4D, 0x5A, 0x00, 0xFF, 0x0A};
  MakeEspDisk(Disk, {{"regulatory.efi", Bytes}});
  EXPECT_EQ(ReadEspFile(Disk, "regulatory.efi"), std::optional<std::vector<uint8_t>>(Bytes));
}

TEST(EspDisk, AFileThePartitionLacksIsMissing) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Disk = Scratch.Path() / "esp.img";
  MakeEspDisk(Disk, {{"regulatory.efi", {1, 2, 3}}});
  EXPECT_EQ(ReadEspFile(Disk, "ubootefi.var"), std::nullopt);
}

TEST(EspDisk, ADiskThatCannotBeReadIsAnErrorNotAMissingFile) {
  TemporaryDirectory Scratch;
  EXPECT_THROW(ReadEspFile(Scratch.Path() / "no-such.img", "ubootefi.var"), EspDiskError);
  // mcopy's message names the disk; a path with "not found" in it is no missing file.
  EXPECT_THROW(ReadEspFile(Scratch.Path() / "not found" / "esp.img", "ubootefi.var"), EspDiskError);
  const std::filesystem::path NotADisk = Scratch.Path() / "zeros.img";
  WriteFileBytes(NotADisk, std::vector<uint8_t>(4096, 0));
  EXPECT_THROW(ReadEspFile(NotADisk, "ubootefi.var"), EspDiskError);
}

// mtools would read a path holding "@@" as a file name and an offset: such a disk is
// refused by name before any tool runs, and nothing is made.
TEST(EspDisk, APathHoldingTheOffsetMarkIsRefused) {
  TemporaryDirectory Scratch;
  const std::filesystem::path Folder = Scratch.Path() / "a@@b";
  std::filesystem::create_directories(Folder);
  const std::filesystem::path Disk = Folder / "esp.img";
  try {
    MakeEspDisk(Disk, {{"regulatory.efi", {1, 2, 3}}});
    ADD_FAILURE() << "MakeEspDisk took " << Disk;
  } catch (const EspDiskError& Error) {
    EXPECT_EQ(std::string(Error.what()), Disk.string() + ": mtools cannot use a disk whose path holds \"@@\" (it reads "
                                         "what follows as an offset); choose a folder without it (TMPDIR)");
  }
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  EXPECT_THROW(ReadEspFile(Disk, "ubootefi.var"), EspDiskError);
}

}  // namespace
