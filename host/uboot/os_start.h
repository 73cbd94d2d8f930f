// Starting Linux on U-Boot after the images of a boot: the page reservation U-Boot's
// runtime services need, the kernel loaded from the EFI system partition, and the
// console read until the kernel's /init powers the machine off.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class UbootSession;

// The files an OS stage puts on the disk beside the images.
struct OsFiles {
  std::filesystem::path Kernel;        // a stock kernel's vmlinuz, as "vmlinuz"
  std::filesystem::path Initramfs;     // the stage's initramfs, as "initrd.gz"
  std::filesystem::path PageReserver;  // reserve_pages.efi
};

inline constexpr const char* KernelFileName = "vmlinuz";
inline constexpr const char* InitramfsFileName = "initrd.gz";
inline constexpr const char* PageReserverFileName = "reserve_pages.efi";

// Options U-Boot's MTRRs and serial console need, in front of a plan's own: the console
// on the serial line, a panic that ends QEMU at once, no trimming of the RAM U-Boot's
// MTRRs leave uncovered, few kernel messages.
inline constexpr const char* OsBaseCommandLine = "console=ttyS0 panic=-1 disable_mtrr_trim quiet";

// How a boot goes on into Linux once its images have run.
struct OsStart {
  // The efivarfs file the /init tries to write ("SPLC-92daaf2f-..."); empty for none.
  std::string WriteTarget;
  // Started by "bootefi bootmgr" from a seeded Boot0000 and BootOrder, whose optional
  // data holds the command line, instead of bootefi of the kernel file.
  bool BootManager = false;
  // From the kernel's start to QEMU's exit.
  std::chrono::milliseconds Timeout{120000};
};

// The kernel's command line for a start by bootefi of the kernel file: the base options,
// the initramfs as "initrd=\initrd.gz" and "os.write=TARGET" when there is a target.
std::string OsCommandLine(const OsStart& Start, bool WithInitrdOption);

struct OsRun {
  std::string Console;  // what the console printed from the kernel's start to QEMU's exit
  double Seconds = 0;   // the same span
};

// Where this U-Boot build keeps its global data, as U-Boot's own console shows it:
// "bdinfo" gives the relocation address, and the global data holds it at RelocationSlot.
struct GlobalDataPages {
  uint64_t Address = 0;  // page-aligned
  uint64_t Pages = 0;
};

// The pages to reserve, from what U-Boot printed for "bdinfo" (Bdinfo) and for "md.q" of
// the global data's relocation-address slot (Dump): the known two pages when the slot
// holds bdinfo's relocaddr. Otherwise nullopt, with one line in Error naming both values
// (a U-Boot build that keeps its global data elsewhere) or what could not be read.
std::optional<GlobalDataPages> GlobalDataPagesOfConsole(const std::string& Bdinfo, const std::string& Dump,
                                                        std::string* Error);

// Types "bdinfo" and the "md.q" of the slot, and returns GlobalDataPagesOfConsole's pages.
// Throws std::runtime_error with its Error and the console's last lines when there are none.
GlobalDataPages FindGlobalDataPages(UbootSession& Session);

// Reserves the global data pages with reserve_pages.efi, loads the kernel and starts it
// as Start says, then reads the console until QEMU exits. Throws UbootError or
// std::runtime_error with the console's last lines when a step fails.
OsRun StartOs(UbootSession& Session, const OsStart& Start);
