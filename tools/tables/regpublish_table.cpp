// regpublish's commands and options.
#include <cstdint>

#include "tools/tables/tool_tables.h"

namespace {

constexpr OptionRow BootOptions[] = {
    {"image", 'i', "FILE", CompletionKind::File,
     "Boot the PE32+ driver image FILE (a built regulatory.efi), checked, mapped and relocated by the loader, "
     "instead of the driver linked into this program."},
    {"store", 's', "DIR", CompletionKind::Directory,
     "Load variables from DIR (efivarfs layout: files Name-guid, 4 bytes of attributes, then the data) and save "
     "them back after the boot. DIR is created when missing and locked from the load to the save, so runs on it "
     "take turns."},
    {"wait", 'w', "SECONDS", CompletionKind::None,
     "Wait at most SECONDS (such as 5 or 0.5, to the millisecond; 0 tries once) for a store another run holds. "
     "Without it the run waits as long as it takes, saying after a second which process holds the store."},
    {"setup", 0, "FILE", CompletionKind::File, "Store FILE's bytes as the \"Setup\" variable before the boot."},
    {"setup-efivarfs", 0, "FILE", CompletionKind::File,
     "The same for a file copied from efivarfs: its first 4 bytes are the variable's attributes, the rest its "
     "data."},
    {"no-lock-protocol", 0, nullptr, CompletionKind::None, "Boot without the variable-lock protocol."},
    {"fail", 0, "SERVICE:N:STATUS", CompletionKind::None,
     "The Nth call of SERVICE (AllocatePool, FreePool, LocateProtocol, InstallMultipleProtocolInterfaces, "
     "GetVariable, SetVariable, RequestToLock, or any for the Nth call overall) returns STATUS: a number, a "
     "constant name such as EFI_NOT_FOUND or a status text such as \"Not Found\". Letter case is ignored in "
     "SERVICE and STATUS. May be given more than once. A fault the boot never reaches is reported as never "
     "fired, with exit status 2, and nothing is saved."},
    {"json", 'j', nullptr, CompletionKind::None, "Machine-readable output."},
    {"calls", 'c', nullptr, CompletionKind::None, "Also list every firmware call of the boot, in order."},
    {"explain", 'e', nullptr, CompletionKind::None,
     "For each publication, where each of its bytes came from: the record field, its Setup offset and width, the "
     "value, and the selectors' decisions."},
};

constexpr OptionRow CheckOptions[] = {
    {"store", 's', "DIR", CompletionKind::Directory,
     "The store to check: a store folder, a copy of /sys/firmware/efi/efivars, or U-Boot's ubootefi.var."},
};

constexpr OptionRow MakeSetupOptions[] = {
    {"output", 'o', "FILE", CompletionKind::File, "Write the \"Setup\" to FILE, replaced whole."},
    {"from", 0, "FILE", CompletionKind::File, "Take every byte no FIELD names from FILE instead of 0."},
    {"efivarfs", 0, nullptr, CompletionKind::None,
     "Put the attributes 07 00 00 00 first, as a copy from efivarfs has them."},
};

constexpr CommandRow Commands[] = {
    {"",
     "[--image FILE] [--store DIR [--wait SECONDS]] [--setup FILE | --setup-efivarfs FILE] [--no-lock-protocol] "
     "[--fail SERVICE:N:STATUS]... [--json] [--calls] [--explain]",
     "Runs the driver as one boot against the simulated firmware and prints how it read \"Setup\", the eleven "
     "publications (with --store whether each was saved) and the entry point's status.",
     BootOptions, nullptr, 0, 0, CompletionKind::None},
    {"decode", "FILE...",
     "Prints each field of published variables and of \"Setup\". Each FILE is an efivarfs file, a store folder or "
     "U-Boot's ubootefi.var.",
     {}, "FILE", 1, SIZE_MAX, CompletionKind::File},
    {"check", "--store DIR",
     "Compares the eleven publications in DIR with what the driver publishes from DIR's \"Setup\", with "
     "attributes 7; a publication that differs is named with its first differing byte and its field. Exits 0 "
     "only when all eleven agree, 1 when any differs.",
     CheckOptions, nullptr, 0, 0, CompletionKind::None},
    {"make-setup", "FIELD=VALUE... [--from FILE] [--efivarfs] -o FILE",
     "Writes a 3382-byte \"Setup\" with the record fields named as --explain names them (SplcSelector=7, "
     "WandData=32323232); every other byte is 0, or taken from --from FILE.",
     MakeSetupOptions, "FIELD=VALUE", 0, SIZE_MAX, CompletionKind::None},
};

}  // namespace

const ToolTable RegpublishTool = {
    "regpublish",
    "run the regulatory driver against a simulated firmware, and read what it publishes",
    "Runs the wireless regulatory driver as one boot against the simulated firmware, on an efivarfs-style store "
    "when asked, and reports what it published; decodes and checks published variables, and makes \"Setup\" "
    "files to test with.",
    Commands,
    "0 when the driver returned EFI_SUCCESS (and the store was saved), or the command did all it reports; 1 for "
    "any other status, a warning too, a save that failed (the report says which publications were saved), a "
    "check that found a difference or a report that cannot be written; 2 for bad usage, unreadable input or a "
    "--fail fault that never fired; 3 when --wait ran out with the store still held.",
    REGULATORY_VERSION,
};
