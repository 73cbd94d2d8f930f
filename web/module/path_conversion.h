// Whole device paths to text and back inside the browser module, built only on the
// library's three tables, with the per-node breakdown the page shows.
//
// The same rules as the host tools' converter (host/pathtext/path_text.h), written
// freestanding because the module has no standard library: nodes joined by "/",
// instances by ",", a list of paths one per line; text split at "/" and "," outside
// parentheses, names matched exactly and then ignoring case, a text without
// parentheses read as a file path node. Error texts are word for word the host's, so
// the page and `devpath` say the same thing about the same input.
#pragma once
#include "platform/uefi.h"

// What the breakdown says about one node. The generic-form causes are those `devpath
// text --nodes` gives (host/pathtext/path_nodes.h), found the same way: by probing the
// node's own formatter row with copies of the node.
enum NodeRemark : UINT64 {
  NodeOwnForm = 0,               // printed in its own form
  NodeEndOfPath = 1,             // the end-of-path node that closes a path
  NodeNoFormatterForSubtype = 2,  // generic form: the table has rows for other subtypes of its type
  NodeNoFormatterForType = 3,    // generic form: the table has no row for its type
  NodeShorterThanLayout = 4,     // generic form: Length below LayoutLength, what its own form needs
  NodeUnendedString = 5,         // generic form: a string of its layout does not end within Length
  NodeGenericUnexplained = 6,    // generic form for some other reason of its formatter's
  NodeHeaderPastEnd = 7,         // malformed: fewer than 4 bytes left for the header
  NodeLengthBelowHeader = 8,     // malformed: Length below 4
  NodeRunsPastEnd = 9,           // malformed: Length reaches past the given bytes
};

// One node of the breakdown. Every field is 8 bytes, so the page reads rows at fixed offsets.
struct NodeRow {
  UINT64 Offset;        // byte offset of the node in the given bytes
  UINT64 Type;          // 0 when not even the header is there
  UINT64 SubType;
  UINT64 Length;        // the header's Length field
  CHAR16* Text;         // the node's text (pool, NUL-terminated), NULL when it has none
  UINT64 TextLength;    // characters of Text
  UINT64 Remark;        // a NodeRemark
  UINT64 LayoutLength;  // NodeShorterThanLayout: the Length its own form needs
};

// The outcome of one conversion; every field is 8 bytes. All pointers are pool blocks
// that ReleaseConversion frees.
struct ConversionResult {
  UINT64 Ok;             // 1 when the whole input converted
  CHAR16* Text;          // path to text: the text, paths of a list one per line
  UINT64 TextLength;
  UINT8* Bytes;          // text to path: the path's bytes, its end node included
  UINT64 BytesLength;
  CHAR8* Error;          // one line when not Ok, else NULL
  UINT64 ErrorLength;
  UINT64 ErrorPosition;  // byte offset or character position the error names
  NodeRow* Nodes;        // path to text: every node up to and including a malformed one
  UINT64 NodeCount;
};

// Converts the device paths in Size bytes, one after another, as `devpath text` does;
// DisplayOnly and AllowShortcuts go to every formatter. When a path is malformed the
// result is not Ok, its error names the byte offset, and Nodes runs up to the bad node.
// Never reads outside the Size bytes.
void ConvertPathToText(const UINT8* Bytes, UINT64 Size, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts,
                       ConversionResult* Result);

// Converts a whole path text of Length characters to
// a device path, as `devpath parse` does. Not Ok, with the error and the character
// position of the node text, when a node text cannot be read.
void ConvertTextToPath(const CHAR16* Text, UINT64 Length, ConversionResult* Result);

// Frees every block the result holds and zeroes it.
void ReleaseConversion(ConversionResult* Result);
