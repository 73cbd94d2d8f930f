// Whole device paths to text and back as std::string and std::vector: a thin layer
// over the library's whole-path conversion (devpath/path.h), which walks a path (or
// splits a text) over the tables it is given, so the same converter serves the
// linked-in library and the tables exported by a loaded regulatory.efi. Node memory
// comes from the simulated firmware's pool; every pool block is released before a
// routine returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devpath/path.h"
#include "platform/uefi.h"

// Finds the parser called exactly Name in Parsers, or NULL (FindNodeParser of
// devpath/path.h with a string view).
NodeParser FindNodeParser(const NodeParserRow* Parsers, std::u16string_view Name);

struct PathToTextResult {
  bool Ok = false;
  std::u16string Text;    // the path's text when Ok
  size_t PathLength = 0;  // bytes of the path, its end-of-path node included, when Ok
  std::string Error;      // one line naming the byte offset, when not Ok
};

// Converts the device path at the start of Bytes (Size bytes) to text: each node by its
// formatter row (DisplayOnly and AllowShortcuts passed on), or in the generic form when
// it has none; nodes of one instance joined by "/", instances by the end-of-instance
// node's own ",". Stops at the end-of-path node (0x7F/0xFF); bytes behind it are not
// read (PathLength says where the next path of a list would start).
// A node Length below 4, a node running past the Size bytes, no end-of-path node within
// them, or pool running out while a node is formatted: not Ok, with an error naming the
// byte offset. Never reads outside the Size bytes.
// Example: 02010C00D041030A00000000 01010600001F 7FFF0400 -> "PciRoot(0x0)/Pci(0x1F,0x0)".
PathToTextResult DevicePathToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                  bool AllowShortcuts);

struct PathListToTextResult {
  bool Ok = false;
  std::vector<std::u16string> Texts;  // one text a path, in order, when Ok
  std::string Error;                  // as DevicePathToText's, offsets from the list's start
};

// Converts a list of device paths, one after another (as a load option's path list holds
// them), each as DevicePathToText does, until the Size bytes are used up. Not Ok, with
// the error of the first malformed path, when any path is malformed; a Size of 0 is a
// list without its first path and is refused too.
PathListToTextResult DevicePathListToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size,
                                          bool DisplayOnly, bool AllowShortcuts);

// A node text whose node prints back as something else than it was written.
struct ReadBackNote {
  size_t Node = 0;      // its number, counting node texts from 1
  size_t Position = 0;  // character position of the node text
  std::string Text;     // the line (UTF-8): note: node 2 "Pci(0x100,0x0)": parameter 1 0x100 reads back as 0x0
};

struct TextToPathResult {
  bool Ok = false;
  // EFI_SUCCESS; EFI_INVALID_PARAMETER for text that cannot be read (unknown name,
  // unbalanced parentheses, an empty node text, a file path too long for one node);
  // EFI_OUT_OF_RESOURCES when a parser returned no node.
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<uint8_t> Path;  // the nodes, then the end-of-path node, when Ok
  std::string Error;          // one line naming the node text and its character position
  std::vector<ReadBackNote> Notes;  // node texts that do not read back as written
};

// Converts a whole path text to a device path. The text splits into node texts at "/"
// and "," outside parentheses ("," also adds an end-of-instance node); a "/" may open
// the text and each instance after a ",". "Name(parameters)" goes to the parser of that exact name, or else of the
// one name that matches ignoring case, with a writable copy of the text between its
// outer parentheses; a node text without parentheses becomes a file path node holding
// that text (backslashes included). The empty text is the empty path (the end node
// alone). Releases every node it got from a parser, on every path. With CheckReadBack
// each node is printed back and compared with its text (ConvertTextToPath's read-back
// check); every difference is one of Notes, which never make the conversion fail.
// Example: "PciRoot(0x0)/PCI(0x1F,0x2)/\EFI\a.efi" -> ACPI, PCI and file path nodes, end.
TextToPathResult TextToDevicePath(const PathTextTables& Tables, const std::u16string& Text,
                                  bool CheckReadBack = false);
