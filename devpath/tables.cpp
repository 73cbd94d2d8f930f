// The two dispatch tables, in their fixed order (devpath/tables.h), built from the node
// kinds and names the family headers declare.
#include "devpath/tables.h"

#define NODE_FORMATTER_ROW(Kind) FormatterRowOf(Kind),
extern "C" const NodeFormatterRow NodeFormatterTable[NodeFormatterCount + 1] = {
    NODE_FORMATTER_ROWS(NODE_FORMATTER_ROW){0, 0, NULL},
};

#define NODE_PARSER_ROW(Row) Row,
extern "C" const NodeParserRow NodeParserTable[NodeParserCount + 1] = {
    NODE_PARSER_ROWS(NODE_PARSER_ROW){NULL, NULL},
};

// No two kinds share a type and subtype, and no two names a text, so each lookup finds
// one row; the build checks it.
#define NODE_NAME_ADDRESS(Row) &Row,
static constexpr const NodeParserRow* NodeNameRows[NodeParserCount] = {NODE_PARSER_ROWS(NODE_NAME_ADDRESS)};

static constexpr BOOLEAN SameText(const CHAR16* First, const CHAR16* Second) {
  while (*First != 0 && *First == *Second) {
    First++;
    Second++;
  }
  return *First == *Second;
}

static constexpr BOOLEAN RowsAreDistinct() {
  for (UINTN First = 0; First < NodeFormatterCount; First++) {
    for (UINTN Second = First + 1; Second < NodeFormatterCount; Second++) {
      if (NodeKindTable[First]->Type == NodeKindTable[Second]->Type &&
          NodeKindTable[First]->SubType == NodeKindTable[Second]->SubType) {
        return FALSE;
      }
    }
  }
  for (UINTN First = 0; First < NodeParserCount; First++) {
    for (UINTN Second = First + 1; Second < NodeParserCount; Second++) {
      if (SameText(NodeNameRows[First]->Name, NodeNameRows[Second]->Name)) return FALSE;
    }
  }
  return TRUE;
}
static_assert(RowsAreDistinct(), "two node kinds share a type and subtype, or two names a text");

// Every kind has a formatter and holds at least its header; every name has a parser.
static constexpr BOOLEAN DeclarationsAreWhole() {
  for (const NodeKind* Kind : NodeKindTable) {
    if (Kind->Formatter == NULL || Kind->MinimumLength < NodeHeaderLength) return FALSE;
  }
  for (const NodeParserRow* Row : NodeNameRows) {
    if (Row->Name == NULL || Row->Parser == NULL) return FALSE;
  }
  return TRUE;
}
static_assert(DeclarationsAreWhole(), "a node kind without a formatter or its header, or a name without a parser");
