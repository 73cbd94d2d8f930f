// runfirmware's options.
#include "tools/tables/tool_tables.h"

namespace {

constexpr OptionRow Options[] = {
    {"images", 'i', "DIR", CompletionKind::Directory,
     "The folder holding regulatory.efi, lock_provider.efi and probe.efi: a build folder, or "
     "/usr/share/regulatory-driver once installed; needed."},
    {"setup", 0, "FILE", CompletionKind::File,
     "Store FILE's bytes as \"Setup\" with U-Boot's setenv -e first; at most 15796 bytes, the most U-Boot's "
     "variable store takes."},
    {"no-lock-protocol", 0, nullptr, CompletionKind::None, "Leave the lock provider out."},
    {"os", 0, nullptr, CompletionKind::None,
     "Then boot the OS tests' stock kernel (DIR/os_stage, made by the build target os_stage) after reserving "
     "U-Boot's global data pages with DIR's reserve_pages.efi, and print the eleven as Linux read them through "
     "efivarfs, beside the probe's, and what became of a write from Linux."},
    {"console", 0, nullptr, CompletionKind::None,
     "Also print U-Boot's whole console, its control characters as \\xNN text."},
    {"json", 'j', nullptr, CompletionKind::None,
     "Machine-readable output: the images' statuses, the probe's report, with --os what Linux read, and with "
     "--console the console."},
};

constexpr CommandRow Commands[] = {
    {"", "--images DIR [--setup FILE] [--no-lock-protocol] [--os] [--console] [--json]",
     "Boots U-Boot (u-boot-qemu's u-boot.rom) in qemu-system-x86_64 on a fresh disk with one EFI system partition "
     "holding DIR's regulatory.efi, lock_provider.efi and probe.efi; stores FILE's bytes as \"Setup\"; runs the "
     "lock provider (unless --no-lock-protocol), the driver and the probe with bootefi; and prints each image's "
     "status and the eleven publications as the probe read them back.",
     Options, nullptr, 0, 0, CompletionKind::None},
};

}  // namespace

const ToolTable RunfirmwareTool = {
    "runfirmware",
    "boot the regulatory driver on U-Boot under QEMU and show what it published",
    "Runs the driver on a real UEFI firmware, U-Boot under QEMU without KVM, the serial console driven over "
    "pipes.",
    Commands,
    "0 the driver returned success; 1 it returned an error or U-Boot did not start one of the images (\"not "
    "started\", with U-Boot's line), or with --os Linux showed other bytes than the probe read; 2 bad usage or input; 3 the firmware could not be "
    "run (QEMU or U-Boot missing, a time-out).",
    REGULATORY_VERSION,
};

const ToolTable* const AllToolTables[3] = {&RegpublishTool, &DevpathTool, &RunfirmwareTool};
