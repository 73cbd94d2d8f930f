// How a family declares its node kinds, and the rows of the dispatch tables built from
// those declarations (devpath/tables.h).
//
// A family's header declares each kind once, in the order of the blocks in its source
// file:
//   NODE_KIND(PciKind, HARDWARE_DEVICE_PATH, 0x01, 6, FormatPciNode);
//   NODE_NAME(PciName, u"Pci", ParsePciNode);
// NODE_KIND gives the node's type and subtype, the shortest Length at which the kind's
// own layout fits, and its formatter; NODE_NAME gives a name that node text is read
// under and its parser (a kind may have several names, or none). The family's source
// reads the kind's facts back from these (PciKind.MinimumLength, NewNodeOfKind(PciKind)),
// and the tables copy them, so nothing about a kind is written twice.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/node_routines.h"
#include "devpath/core/toolkit.h"
#include "platform/uefi.h"

// A row of NodeFormatterTable: a node kind's formatter by its exact type and subtype.
struct NodeFormatterRow {
  UINT8 Type;
  UINT8 SubType;
  NodeFormatter Formatter;
};

// A row of NodeParserTable: a node name as it precedes "(" in node text, and its parser.
struct NodeParserRow {
  const CHAR16* Name;
  NodeParser Parser;
};

// One node kind. Below MinimumLength its formatter prints the node in the generic form;
// at or above it the formatter reads its fields (a kind with a variable part may still
// fall back to the generic form when that part is malformed, as its formatter says).
struct NodeKind {
  UINT8 Type;
  UINT8 SubType;
  UINT16 MinimumLength;
  NodeFormatter Formatter;
};

// Declares the formatter and defines the kind, a constant the tables are built from.
#define NODE_KIND(Kind, Type, SubType, MinimumLength, Formatter) \
  NODE_FORMATTER(Formatter);                                    \
  inline constexpr NodeKind Kind = {Type, SubType, MinimumLength, Formatter}

// Declares the parser and defines the parser row of the name it reads.
#define NODE_NAME(Row, Name, Parser) \
  NODE_PARSER(Parser);               \
  inline constexpr NodeParserRow Row = {Name, Parser}

// The kind's formatter row.
constexpr NodeFormatterRow FormatterRowOf(const NodeKind& Kind) { return {Kind.Type, Kind.SubType, Kind.Formatter}; }

// A new node of the kind at its minimum length, every byte behind the header zero; NULL
// when pool is exhausted. A parser of a fixed-size kind allocates its node with it.
inline EFI_DEVICE_PATH_PROTOCOL* NewNodeOfKind(const NodeKind& Kind) {
  return NewPathNode(Kind.Type, Kind.SubType, Kind.MinimumLength);
}
