// A device path node by node: where each node lies, what kind it is, its text, and why a
// node prints in the generic form, as std::string and std::vector over the library's
// breakdown (devpath/path.h).
#pragma once
#include <cstddef>
#include <cstdint>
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
  OutOfResources,     // pool ran out while the cause was being found
};

struct GenericFormReason {
  GenericFormCause Cause = GenericFormCause::None;
  size_t LayoutLength = 0;  // ShorterThanLayout: the Length its own form needs
  bool TypeHasRows = false;  // NoFormatter: the table knows other subtypes of the type
};

// Asks the node's formatter row why it prints in the generic form, as
// FindGenericFormCause of devpath/path.h does: by formatting the node and copies of it.
// Never reads outside the node; the copies are the probe's own.
// Example: 0101 0500 1F (a 5-byte PCI node) -> ShorterThanLayout, LayoutLength 6.
GenericFormReason FindGenericFormReason(const PathTextTables& Tables, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                        bool DisplayOnly, bool AllowShortcuts);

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
