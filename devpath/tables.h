// The library's entry points: formatters keyed by node type and subtype, parsers keyed
// by node name, and the generic node name of each type (devpath/core/generic_node.h).
#pragma once
#include "devpath/core/generic_node.h"
#include "devpath/core/node_routines.h"
#include "platform/uefi.h"

struct NodeFormatterRow {
  UINT8 Type;
  UINT8 SubType;
  NodeFormatter Formatter;
};

struct NodeParserRow {
  const CHAR16* Name;
  NodeParser Parser;
};

constexpr UINTN NodeFormatterCount = 49;
constexpr UINTN NodeParserCount = 86;

// Each table ends with an all-zero row. They keep C names so the image can export them.
extern "C" const NodeFormatterRow NodeFormatterTable[NodeFormatterCount + 1];
extern "C" const NodeParserRow NodeParserTable[NodeParserCount + 1];
