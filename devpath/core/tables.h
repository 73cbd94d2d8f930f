// The library's entry points: formatters keyed by node type and subtype, parsers keyed
// by node name, and the generic node name of each type.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "platform/uefi.h"

// Appends the node's text to Buffer. Reads the node within its Length only; a node too
// short for its kind prints in the generic form. Only the low 8 bits of the two flags
// count. EFIAPI, so the tables exported by the image can be called from the host.
typedef void(EFIAPI* NodeFormatter)(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                    BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

// Builds a node from its writable, comma-separated parameter text (no name, no
// parentheses); the text is changed. Returns a new node in pool that the caller releases
// with FreePool, or NULL when pool is exhausted or the node would not fit 65535 bytes.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* NodeParser)(CHAR16* Text);

struct NodeFormatterRow {
  UINT8 Type;
  UINT8 SubType;
  NodeFormatter Formatter;
};

struct NodeParserRow {
  const CHAR16* Name;
  NodeParser Parser;
};

struct GenericTypeNameRow {
  UINT8 Type;
  const CHAR16* Name;
};

#define NodeFormatterCount 49
#define NodeParserCount 86
#define GenericTypeNameCount 5

// Each table ends with an all-zero row. They keep C names so the image can export them.
extern "C" const NodeFormatterRow NodeFormatterTable[NodeFormatterCount + 1];
extern "C" const NodeParserRow NodeParserTable[NodeParserCount + 1];
extern "C" const GenericTypeNameRow GenericTypeNameTable[GenericTypeNameCount + 1];
