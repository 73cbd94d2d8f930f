// Boots on U-Boot: a disk with the images and the seeded variables, one QEMU run per
// boot on that same disk, each image loaded with fatload and started with bootefi.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/uboot/os_start.h"
#include "platform/uefi.h"

// The largest "Setup" U-Boot's setenv -e stores as the first variable on a fresh disk:
// its variable store holds 16 KiB in all, its own variables and headers included, and
// refuses a larger one with "## Failed to set EFI variable (out of memory)". Measured
// by bisecting with u-boot-qemu 2023.01 under runfirmware: 15796 bytes stored, 15797
// refused, whatever the bytes.
inline constexpr size_t UbootLargestSetup = 15796;

// The largest image file a boot puts on the disk.
inline constexpr size_t UbootLargestImage = 16 * 1024 * 1024;

// The built images a boot can start; only those a plan starts are read.
struct FirmwareImages {
  std::filesystem::path Driver;        // regulatory.efi
  std::filesystem::path LockProvider;  // lock_provider.efi
  std::filesystem::path Probe;         // probe.efi
  OsFiles Os{};                        // needed only when a plan starts Linux
};

enum class BootImage { LockProvider, Driver, Probe };

// "regulatory.efi", "lock_provider.efi", "probe.efi": the image's name on the disk.
const char* BootImageFileName(BootImage Image);

// A variable stored with U-Boot's own "setenv -e -nv -bs -rt" (attributes 7) before any
// image runs; the data goes to the disk as a file and is loaded with fatload first.
struct SeededVariable {
  std::string Name;  // letters, digits and "_" only: it is typed into a U-Boot command
  EFI_GUID Guid{};
  std::vector<uint8_t> Data;  // at least 1 byte
};

// One boot: the variables to seed, then the images to start, in order; then either
// "reset" or, with Os, Linux started after the images (StartOs).
struct BootPlan {
  std::vector<SeededVariable> Seeds;
  std::vector<BootImage> Images;
  std::optional<OsStart> Os{};
};

// How one image ran. An image counts as started only when U-Boot's console shows it:
// bootefi printed its "Booting ..." line and then either "## Application failed, r = N"
// (an error status, N being the status without its error bit) or nothing that tells of
// a failure, and bootefi itself then returned 0. Anything else is a load failure, with
// U-Boot's lines after "Booting ..." ("Not a PE-COFF file; Loading image failed").
struct ImageRun {
  BootImage Image{};
  bool Started = false;
  EFI_STATUS Status = EFI_SUCCESS;  // when Started: EFI_SUCCESS, or the error bit with N
  std::string LoadFailure;          // when not Started: U-Boot's lines, joined by "; "
  std::string Output;               // what bootefi printed
};

// The text typed after "bootefi ...;" so that the command's own result follows the
// image's output, and the run read back from both: Output is what the console showed up
// to the next prompt.
inline constexpr const char* BootefiResultCommand = "echo bootefi returned $?";
ImageRun ImageRunOfBootefi(BootImage Image, const std::string& Output);

struct BootRecord {
  std::vector<ImageRun> Runs;
  std::string Console;  // the whole console of the boot
  std::optional<OsRun> Os;  // when the plan started Linux
  double Seconds = 0;   // from starting QEMU to its exit
};

// Writes Disk afresh (MakeEspDisk) with the images the plans start, the OS files when a
// plan starts Linux, and one file for every seed,
// then boots it once per plan, in order (each boot a new QEMU on the same disk, as a
// reboot). Every console wait has Timeout. Throws UbootError (a time-out, a fatload that
// failed), EspDiskError or std::runtime_error (an image file that cannot be read, a seed
// name that is not plain or empty data, a seed U-Boot refused) with the console's last
// lines.
std::vector<BootRecord> BootOnUboot(const FirmwareImages& Images, const std::filesystem::path& Disk,
                                    const std::vector<BootPlan>& Plans, std::chrono::milliseconds Timeout);
