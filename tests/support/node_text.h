// Calling one backend's node formatters and parsers the way a library user does.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/library_backends.h"

// The formatter row of a node type and subtype, or NULL.
NodeFormatter FindFormatter(const LibraryBackend& Backend, uint8_t Type, uint8_t SubType);
// The parser of a node name (exact match), or NULL.
NodeParser FindParser(const LibraryBackend& Backend, const std::string& Name);

struct FormatResult {
  bool HasRow = false;       // the table has a formatter for the node
  std::string Text;          // what the formatter appended (empty buffer to start)
  std::string BufferFault;   // empty, or which PathTextBuffer invariant was broken
};

// Formats Node (its bytes, header included) into a fresh buffer, checks the buffer's
// invariants and releases its text.
FormatResult FormatNodeBytes(const LibraryBackend& Backend, const std::vector<uint8_t>& Node, bool DisplayOnly,
                             bool AllowShortcuts);

struct ParseResult {
  bool HasParser = false;                      // the text names a parser
  std::optional<std::vector<uint8_t>> Node;    // nullopt when the parser returned NULL
};

// Splits "Name(parameters)" at the first "(" and the last ")", hands the parser a
// writable copy of the parameters and releases the node it returns.
ParseResult ParseNodeText(const LibraryBackend& Backend, const std::string& Text);
