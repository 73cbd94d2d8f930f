// Whole device paths to text and whole path texts to device paths, over the three
// tables of one library (the linked-in one, or those a loaded regulatory.efi exports).
//
// The node formatters and parsers convert one node each; these routines walk a path
// node by node, split a text into node texts, look each node up in the tables, explain
// why a node prints in the generic form, and check that a node text reads back as it
// was written. Everything they hand out lives in pool and is released with the
// Release routines below; error and note lines are 8-bit text, one line each.
#pragma once
#include "devpath/core/node.h"
#include "devpath/tables.h"
#include "platform/uefi.h"

// The three tables of one library: formatters by (Type, SubType), parsers by name, and
// the generic name of each node type. Each ends with its all-zero row.
struct PathTextTables {
  const NodeFormatterRow* Formatters;
  const NodeParserRow* Parsers;
  const GenericTypeNameRow* GenericNames;
};

// The tables linked into this program.
PathTextTables LinkedPathTextTables();

// The formatter of a node type and subtype, or NULL when the table has no row for them.
NodeFormatter FindNodeFormatter(const NodeFormatterRow* Formatters, UINT8 Type, UINT8 SubType);

// The parser called exactly the Length characters at Name, or NULL.
NodeParser FindNodeParser(const NodeParserRow* Parsers, const CHAR16* Name, UINTN Length);

// The parser a node text names: the exact name first, else the first row whose name
// matches ignoring the case of ASCII letters; NULL when neither does.
// Example: "pci" -> the "Pci" parser.
NodeParser FindNodeParserOfName(const NodeParserRow* Parsers, const CHAR16* Name, UINTN Length);

// ---- Bytes to text.

// Options of ConvertPathToText.
constexpr UINT64 PathDisplayOnly = 0x1;     // DisplayOnly for every formatter
constexpr UINT64 PathAllowShortcuts = 0x2;  // AllowShortcuts for every formatter
constexpr UINT64 PathListNodes = 0x4;       // fill Nodes: the per-node breakdown
constexpr UINT64 PathSinglePath = 0x8;      // stop at the first end-of-path node

// What the breakdown says about one node.
enum PathNodeRemark : UINT64 {
  NodeOwnForm = 0,                // printed in its own form
  NodeEndOfPath = 1,              // the end-of-path node that closes a path
  NodeNoFormatterForSubtype = 2,  // generic form: the table has rows for other subtypes of its type
  NodeNoFormatterForType = 3,     // generic form: the table has no row for its type
  NodeShorterThanLayout = 4,      // generic form: Length below LayoutLength, what its own form needs
  NodeUnendedString = 5,          // generic form: a string of its layout does not end within Length
  NodeGenericUnexplained = 6,     // generic form for some other reason of its formatter's
  NodeHeaderPastEnd = 7,          // malformed: fewer than 4 bytes left for the header
  NodeLengthBelowHeader = 8,      // malformed: Length below 4
  NodeRunsPastEnd = 9,            // malformed: Length reaches past the given bytes
};

// One node of the breakdown. Every field is 8 bytes, so a reader outside C++ (the
// browser page) reads rows at fixed offsets.
struct PathNodeRow {
  UINT64 Offset;        // byte offset of the node in the given bytes
  UINT64 Type;          // 0 when not even the header is there
  UINT64 SubType;
  UINT64 Length;        // the header's Length field
  CHAR16* Text;         // the node's text (pool, NUL-terminated), NULL when it has none
  UINT64 TextLength;    // characters of Text
  UINT64 Remark;        // a PathNodeRemark
  UINT64 LayoutLength;  // NodeShorterThanLayout: the Length its own form needs
};

struct PathTextResult {
  UINT64 Ok;             // 1 when every path converted
  CHAR16* Text;          // the paths' texts, one after another with a line break between
  UINT64 TextLength;
  UINT64* PathEnds;      // where each path's text ends in Text, PathCount character
                         // positions (NULL with PathSinglePath: the one path ends with Text)
  UINT64 PathCount;      // paths converted
  UINT64 BytesRead;      // bytes of the paths converted, end-of-path nodes included
  CHAR8* Error;          // one line when not Ok (NULL when pool could not hold even that)
  UINT64 ErrorLength;
  UINT64 ErrorPosition;  // the byte offset the error names
  PathNodeRow* Nodes;    // PathListNodes: every node up to and including a malformed one
  UINT64 NodeCount;
};

// Converts the device paths in the Size bytes at Bytes, one after another as a load
// option's path list holds them, until the bytes are used up (with PathSinglePath: the
// first path only, the bytes behind its end-of-path node not read). Each node prints
// through its formatter row, or in the generic form when it has none; the nodes of an
// instance are joined by "/", instances by the end-of-instance node's own ",".
// Not Ok, with an error naming the byte offset, for a Length below 4, a node running
// past the Size bytes, no end-of-path node within them (a Size of 0 included), or pool
// running out; the texts, PathEnds and rows of the paths before stay out of Text, but
// with PathListNodes the rows up to the bad node stay. Never reads outside the Size
// bytes. Example: 02010C00D041030A00000000 01010600001F 7FFF0400 ->
// "PciRoot(0x0)/Pci(0x1F,0x0)".
void ConvertPathToText(const PathTextTables* Tables, const UINT8* Bytes, UINT64 Size, UINT64 Options,
                       PathTextResult* Result);

// Frees every block the result holds and zeroes it.
void ReleasePathText(PathTextResult* Result);

// Why a node that prints in the generic form does so, found by asking its formatter
// row: the shortest Length at which a node of this type and subtype with zero data
// prints in its own form, searched from the kind's declared minimum (NodeMinimumLength)
// up, is the least its layout needs. A node at least that long is extended with zero bytes
// until its form returns: when non-zero bytes in their place bring it back too, its
// bytes select a longer layout (a vendor GUID's, say) it falls short of; when they do
// not, the zero bytes ended a string that does not end within its Length. Sets *Remark
// (NodeOwnForm when it prints in its own form) and, for NodeShorterThanLayout,
// *LayoutLength. FALSE when pool ran out, which leaves the cause unknown. Reads the node
// within its Length (at least its header) only; the probes are copies of its own.
// *KindMinimums may be NULL; when given it keeps each kind's shortest Length from one
// call to the next (allocated on first use, the caller frees it), for one set of flags.
// Example: 0101 0500 1F (a 5-byte PCI node) -> NodeShorterThanLayout, LayoutLength 6.
BOOLEAN FindGenericFormCause(const PathTextTables* Tables, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                             BOOLEAN AllowShortcuts, UINT16** KindMinimums, UINT64* Remark, UINT64* LayoutLength);

// ---- Text to bytes.

// Options of ConvertTextToPath.
constexpr UINT64 PathCheckReadBack = 0x1;  // fill Notes: node texts that do not read back
constexpr UINT64 PathListParsedNodes = 0x2;  // fill Nodes: where each node text and its node are

// One node text that became a node. Every field is 8 bytes.
struct PathParsedNode {
  UINT64 Position;    // character position of the node text in the whole text
  UINT64 TextLength;  // characters of the node text
  UINT64 Offset;      // byte offset of its node in Bytes
  UINT64 Type;
  UINT64 SubType;
  UINT64 Length;
};

// A node text whose node prints back differently from what it says. Every field is 8 bytes.
struct PathReadBackNote {
  UINT64 Node;        // its number, counting node texts from 1
  UINT64 Position;    // character position of the node text in the whole text
  UINT64 Offset;      // byte offset of its node in Bytes
  CHAR8* Text;        // the line, e.g. note: node 2 "Pci(0x100,0x0)": parameter 1 0x100 reads back as 0x0
  UINT64 TextLength;
};

struct PathBytesResult {
  UINT64 Ok;               // 1 when the whole text converted
  EFI_STATUS Status;       // EFI_SUCCESS, EFI_INVALID_PARAMETER for text that cannot be
                           // read, EFI_OUT_OF_RESOURCES when pool ran out or a parser gave no node
  UINT8* Bytes;            // the nodes, then the end-of-path node (when not Ok: the nodes
                           // read before the bad node text, closed by an end-of-path node)
  UINT64 BytesLength;
  CHAR8* Error;            // one line when not Ok (NULL when pool could not hold even that)
  UINT64 ErrorLength;
  UINT64 ErrorPosition;    // character position of the node text the error names
  PathParsedNode* Nodes;   // PathListParsedNodes: every node text that became a node, in order
  UINT64 NodeCount;
  PathReadBackNote* Notes;  // PathCheckReadBack: one for each node text that does not read back
  UINT64 NoteCount;
};

// Converts the Length characters at Text (a whole path text) to a device path. The text
// splits into node texts at "/" and "," outside parentheses ("," also adds an
// end-of-instance node); a "/" may start the text and may follow a ",". "Name(params)"
// goes to the parser FindNodeParserOfName finds, with a writable copy of the text
// between its outer parentheses; a node text without parentheses becomes a file path
// node holding that text (backslashes included). The empty text is the empty path (the
// end-of-path node alone). Not Ok, with an error naming the node text and its
// character position, for an unknown name, unbalanced parentheses, text after the
// closing parenthesis, an empty node text, a file path too long for one node, or a
// parser that returned no node. With PathCheckReadBack every parsed node is printed
// back and compared with its text parameter by parameter (numbers by value, GUIDs and
// hexadecimal digit strings without regard to case, anything else exactly; a parameter
// left out or empty is not compared); each difference is one note.
// Example: "PciRoot(0x0)/PCI(0x1F,0x2)/\EFI\a.efi" -> ACPI, PCI and file path nodes, end.
void ConvertTextToPath(const PathTextTables* Tables, const CHAR16* Text, UINT64 Length, UINT64 Options,
                       PathBytesResult* Result);

// Frees every block the result holds and zeroes it.
void ReleasePathBytes(PathBytesResult* Result);
