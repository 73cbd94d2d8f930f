// devpath's commands and options.
#include "tools/tables/tool_tables.h"

namespace {

constexpr OptionRow TextOptions[] = {
    {"display-only", 'd', nullptr, CompletionKind::None, "The shorter forms meant for display only."},
    {"shortcuts", 0, nullptr, CompletionKind::None, "The shortcut names of vendor-defined nodes."},
    {"nodes", 'n', nullptr, CompletionKind::None,
     "One line a node instead: byte offset, type/subtype, family and kind (\"messaging / SATA\"; the family "
     "alone for a subtype no kind has), Length, text, and why a node prints in the generic form; a malformed "
     "path is listed up to the bad node, which is named with its offset and reason."},
    {"json", 'j', nullptr, CompletionKind::None, "The paths (or with --nodes the nodes) as JSON."},
    {"file", 'f', "FILE", CompletionKind::File, "Read the raw bytes of FILE (\"-\": standard input) instead of HEX."},
};

// explain is text --nodes, so it takes text's options but --nodes.
constexpr OptionRow ExplainOptions[] = {
    TextOptions[0], TextOptions[1], TextOptions[3], TextOptions[4],
};

constexpr OptionRow ParseOptions[] = {
    {"out", 'o', "FILE", CompletionKind::File,
     "Write the bytes raw to FILE: replaced whole, never half-written, keeping its mode; a symbolic link to a "
     "regular file is written through."},
    {"strict", 0, nullptr, CompletionKind::None, "Any read-back note makes the status 2, and nothing is written."},
    {"json", 'j', nullptr, CompletionKind::None, "The bytes (hexadecimal), the notes and the error as JSON."},
};

constexpr OptionRow BootOptions[] = {
    {"efivars", 0, "DIR", CompletionKind::Directory,
     "Read the efivarfs files from DIR instead of /sys/firmware/efi/efivars."},
    {"json", 'j', nullptr, CompletionKind::None, "The entries as JSON."},
};

constexpr CommandRow Commands[] = {
    {"text", "[--display-only] [--shortcuts] [--nodes] [--json] HEX | --file FILE",
     "Prints the text of the device path given as hexadecimal bytes: blanks, line breaks and commas between "
     "them, and 0x before a group, are allowed, as the device path page takes them (0x7F,0xFF,0x04,0x00; a lone "
     "digit after 0x is one byte). HEX \"-\" reads the digits from standard input. When more paths follow the "
     "first one's end node, as in a load option's path list, each is printed on its own line.",
     TextOptions, "HEX", 0, 1, CompletionKind::None},
    {"explain", "[--display-only] [--shortcuts] [--json] HEX | --file FILE", "Is text --nodes.", ExplainOptions,
     "HEX", 0, 1, CompletionKind::None},
    {"parse", "[--strict] [--json] [--out FILE] TEXT",
     "Prints the bytes of the device path TEXT in hexadecimal. TEXT \"-\" reads the text from standard input. A "
     "node that does not print back as its text says (a number that does not fit its field, a GUID that does not "
     "read, a parameter dropped) gets one note on standard error; the bytes are still written and the status is "
     "0.",
     ParseOptions, "TEXT", 1, 1, CompletionKind::None},
    {"boot", "[--efivars DIR] [--json]",
     "Lists the boot entries in BootOrder order: number, active or inactive, description, device path, size of "
     "the optional data. Reads the efivarfs files BootOrder-GUID and Boot####-GUID of the global variable GUID.",
     BootOptions, nullptr, 0, 0, CompletionKind::None},
    {"help", "", "Prints this help, as --help does.", {}, nullptr, 0, 0, CompletionKind::None},
};

}  // namespace

const ToolTable DevpathTool = {
    "devpath",
    "device paths to text and back, and the machine's boot entries",
    "Converts whole UEFI device paths between their bytes and their text with the driver's device-path library, "
    "and lists the machine's boot entries from efivarfs.",
    Commands,
    "0 success; 1 the input was fine but the work could not be done; 2 bad usage or bad input (bad hex, an odd "
    "number of digits, a malformed path or text, an unreadable file, a malformed entry, a read-back note with "
    "parse --strict).",
    REGULATORY_VERSION,
};
