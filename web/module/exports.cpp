// The functions the browser module exports to the page, and the one input area and
// result they share.
//
// The page calls ReserveInput, writes the bytes or the UCS-2 text into the area it
// returns, then calls PathToText or TextToPath and reads the ConversionResult below
// from linear memory. Each ReserveInput releases the last result and starts the pool
// over, so one conversion never sees another's blocks. The conversions themselves are
// the library's (devpath/path.h), over the linked-in tables. The page also reads the
// library's node kinds, their names and byte layouts, once (NodeLayouts).
#include "base/memory.h"
#include "devpath/node_layouts.h"
#include "devpath/path.h"
#include "web/module/module_pool.h"

// The outcome of one conversion, as the page reads it: every field is 8 bytes, at a
// fixed offset, and every pointer is a pool block of the module.
//   Ok              1 when the whole input converted
//   Text            path to text: the text, the paths of a list one per line
//   TextLength      characters of Text
//   Bytes           text to path: the path's bytes, its end-of-path node included; when
//                   not Ok, the nodes read before the bad node text, closed by an
//                   end-of-path node (NULL when pool could not hold them)
//   BytesLength
//   Error           one 8-bit line when not Ok, else NULL
//   ErrorLength
//   ErrorPosition   the byte offset (path to text) or character position (text to path)
//                   the error names
//   Nodes           path to text: the breakdown, a PathNodeRow (devpath/path.h) for every
//                   node up to and including a malformed one; text to path: NULL
//   NodeCount
//   Notes           text to path: a PathReadBackNote for each node text that does not
//                   read back as written (its Text is one UTF-8 line), also when not Ok
//                   for the node texts read before the bad one; path to text: NULL
//   NoteCount
//   ParsedNodes     text to path: a PathParsedNode for each node text that became a node,
//                   also when not Ok (the nodes before the bad node text), each with its
//                   character position and its node's byte offset in Bytes; else NULL
//   ParsedNodeCount
struct ConversionResult {
  UINT64 Ok;
  CHAR16* Text;
  UINT64 TextLength;
  UINT8* Bytes;
  UINT64 BytesLength;
  CHAR8* Error;
  UINT64 ErrorLength;
  UINT64 ErrorPosition;
  PathNodeRow* Nodes;
  UINT64 NodeCount;
  PathReadBackNote* Notes;
  UINT64 NoteCount;
  PathParsedNode* ParsedNodes;
  UINT64 ParsedNodeCount;
};

namespace {

// The library's results behind the one the page reads; only one of them holds blocks.
PathTextResult LastText;
PathBytesResult LastBytes;
ConversionResult LastResult;
void* Input = NULL;
UINT64 InputBytes = 0;

void ReleaseLastResult() {
  ReleasePathText(&LastText);
  ReleasePathBytes(&LastBytes);
  ZeroBytes(&LastResult, sizeof(LastResult));
}

// The outcome both directions share: whether it worked, and the error line and its place.
template <typename Conversion>
void TakeOutcome(const Conversion& Done) {
  LastResult.Ok = Done.Ok;
  LastResult.Error = Done.Error;
  LastResult.ErrorLength = Done.ErrorLength;
  LastResult.ErrorPosition = Done.ErrorPosition;
}

}  // namespace

extern "C" {

// Room for Size bytes of input (for a text: 2 bytes a character); NULL when pool cannot
// hold them, or when blocks of the last conversion were never freed (the pool is then
// not started over, and PoolLiveBlocks tells how many).
__attribute__((export_name("ReserveInput"))) void* ReserveInput(UINT64 Size) {
  InstallModuleBootServices();
  ReleaseLastResult();
  if (Input != NULL) {
    FreePool(Input);
    Input = NULL;
  }
  InputBytes = 0;
  if (!StartPoolOver()) {
    return NULL;
  }
  // One spare byte, so an empty input still has an address.
  Input = PoolAllocate(Size + 1);
  if (Input != NULL) {
    InputBytes = Size;
  }
  return Input;
}

// The device paths in the first Size reserved bytes as text, with the breakdown of
// their nodes (see ConvertPathToText).
__attribute__((export_name("PathToText"))) const ConversionResult* PathToText(UINT64 Size, UINT32 DisplayOnly,
                                                                               UINT32 AllowShortcuts) {
  ReleaseLastResult();
  if (Size > InputBytes) {
    Size = InputBytes;
  }
  PathTextTables Tables = LinkedPathTextTables();
  UINT64 Options = PathListNodes | (DisplayOnly != 0 ? PathDisplayOnly : 0) | (AllowShortcuts != 0 ? PathAllowShortcuts : 0);
  ConvertPathToText(&Tables, static_cast<const UINT8*>(Input), Size, Options, &LastText);
  TakeOutcome(LastText);
  LastResult.Text = LastText.Text;
  LastResult.TextLength = LastText.TextLength;
  LastResult.Nodes = LastText.Nodes;
  LastResult.NodeCount = LastText.NodeCount;
  return &LastResult;
}

// The path text of the first Characters reserved UCS-2 characters as bytes, with the
// read-back notes (see ConvertTextToPath).
__attribute__((export_name("TextToPath"))) const ConversionResult* TextToPath(UINT64 Characters) {
  ReleaseLastResult();
  if (Characters > InputBytes / 2) {
    Characters = InputBytes / 2;
  }
  PathTextTables Tables = LinkedPathTextTables();
  ConvertTextToPath(&Tables, static_cast<const CHAR16*>(Input), Characters, PathCheckReadBack | PathListParsedNodes,
                    &LastBytes);
  TakeOutcome(LastBytes);
  LastResult.Bytes = LastBytes.Bytes;
  LastResult.BytesLength = LastBytes.BytesLength;
  LastResult.Notes = LastBytes.Notes;
  LastResult.NoteCount = LastBytes.NoteCount;
  LastResult.ParsedNodes = LastBytes.Nodes;
  LastResult.ParsedNodeCount = LastBytes.NodeCount;
  return &LastResult;
}

// The node layout table (devpath/node_layouts.h), NodeLayoutRows rows, which the page
// reads in place at these offsets: a row is 32 bytes, Type at 0, SubType at 1, KindName
// at 8, Fields at 16, FieldCount at 24; a field is 16 bytes, Offset at 0, Width at 2,
// Name at 8. The names are NUL-terminated.
static_assert(sizeof(NodeLayout) == 32 && __builtin_offsetof(NodeLayout, SubType) == 1 &&
                  __builtin_offsetof(NodeLayout, KindName) == 8 && __builtin_offsetof(NodeLayout, Fields) == 16 &&
                  __builtin_offsetof(NodeLayout, FieldCount) == 24,
              "convert.js reads NodeLayout rows at these offsets");
static_assert(sizeof(NodeField) == 16 && __builtin_offsetof(NodeField, Width) == 2 &&
                  __builtin_offsetof(NodeField, Name) == 8,
              "convert.js reads NodeField rows at these offsets");

__attribute__((export_name("NodeLayouts"))) const NodeLayout* NodeLayouts() { return NodeLayoutTable; }

__attribute__((export_name("NodeLayoutRows"))) UINT64 NodeLayoutRows() { return NodeLayoutCount; }

// The family name of a node type, NUL-terminated ("unknown" for a type no family has).
__attribute__((export_name("NodeFamily"))) const CHAR8* NodeFamily(UINT32 Type) {
  return NodeFamilyName(static_cast<UINT8>(Type));
}

// Blocks allocated and not freed; 1 (the input area) right after a ReserveInput that
// succeeded, plus the blocks the result holds after a conversion.
__attribute__((export_name("PoolLiveBlocks"))) UINT64 ExportedPoolLiveBlocks() { return PoolLiveBlocks(); }

}  // extern "C"
