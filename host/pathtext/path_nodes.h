// A device path node by node: where each node lies, what kind it is, its text, and why a
// node prints in the generic form, all learnt from the library's dispatch tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/pathtext/path_text.h"

// Why a node prints in the generic form instead of its own.
enum class GenericFormCause {
  None,               // it prints in its own form
  NoFormatter,        // the formatter table has no row for its type and subtype (TypeHasRows:
                      // it has rows for other subtypes of the type)
  ShorterThanLayout,  // its Length is below what its kind's layout needs (LayoutLength)
  UnendedString,      // a string of its layout does not end within its Length
  Unexplained,        // its formatter chose the generic form for some other reason
};

struct GenericFormReason {
  GenericFormCause Cause = GenericFormCause::None;
  size_t LayoutLength = 0;  // ShorterThanLayout: the Length its own form needs
  bool TypeHasRows = false;  // NoFormatter: the table knows other subtypes of the type
};

// Asks the node's formatter row, by formatting the node and copies of it, why it prints
// in the generic form. The library keeps each kind's minimum length inside its formatter,
// so the minimum is found the same way: the shortest Length at which a node of this type
// and subtype with zero data prints in its own form. A node at least that long is
// extended with zero bytes until its form returns: when non-zero bytes in their place
// bring it back too, its bytes select a longer layout (a vendor GUID's, say) it falls
// short of; when they do not, zero bytes ended a string that does not end within its
// Length. Never reads outside the node; the copies are the probe's own.
// Example: 0101 0500 1F (a 5-byte PCI node) -> ShorterThanLayout, LayoutLength 6.
// Minimums, when given, keeps each kind's shortest Length from one call to the next (a
// listing of many nodes of one kind probes it once); it belongs to one set of tables
// and flags.
using NodeKindMinimums = std::map<uint16_t, size_t>;
GenericFormReason FindGenericFormReason(const PathTextTables& Tables, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                        bool DisplayOnly, bool AllowShortcuts, NodeKindMinimums* Minimums = nullptr);

// "hardware", "ACPI", "messaging", "media", "BBS", "end", or "unknown" for another type.
const char* NodeFamilyName(uint8_t Type);

// "shorter than its 6-byte layout", "a string not ended within its Length", "no
// formatter for its subtype", "no formatter for its type".
std::string GenericFormReasonText(const GenericFormReason& Reason);

struct ListedNode {
  size_t Offset = 0;  // from the start of the bytes
  uint8_t Type = 0;
  uint8_t SubType = 0;
  size_t Length = 0;
  std::u16string Text;  // the node's text; empty for the end-of-path node
  bool EndOfPath = false;
  GenericFormReason Generic;
};

struct PathNodeListing {
  std::vector<ListedNode> Nodes;  // every node read, up to a malformed one
  bool Malformed = false;
  size_t ErrorOffset = 0;  // where the malformed node (or the missing end) is
  std::string Error;       // MalformedNodeAt's reason, or pool running out
};

// Lists the nodes of a path list (paths one after another, as DevicePathListToText reads
// them) until the Size bytes are used up or a node is malformed; the nodes before a
// malformed one are listed. A Size of 0 is malformed (no end-of-path node).
PathNodeListing ListDevicePathNodes(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                    bool AllowShortcuts);
