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
#define NODE_NAME_TEXT(Row) Row.Name,
static constexpr const CHAR16* NodeNameTexts[NodeParserCount] = {NODE_PARSER_ROWS(NODE_NAME_TEXT)};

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
      if (SameText(NodeNameTexts[First], NodeNameTexts[Second])) return FALSE;
    }
  }
  return TRUE;
}
static_assert(RowsAreDistinct(), "two node kinds share a type and subtype, or two names a text");
