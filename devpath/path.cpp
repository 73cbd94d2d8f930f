// Whole-path conversion: walking node bytes into text, splitting text into nodes, the
// per-node breakdown and the read-back check, over one library's tables.
#include "devpath/path.h"

#include <stdarg.h>

#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/text_buffer.h"

namespace {

// The longest file path text one node holds: 4 + 2 * (m + 1) <= 65535.
constexpr UINT64 FilePathMaximumCharacters = (NodeMaximumLength - NodeHeaderLength) / 2 - 1;
// Characters of a text a line quotes, so one error or note stays one line.
constexpr UINT64 QuotedCharacters = 80;
constexpr UINT64 LineCapacity = 1024;

void ReleasePool(void* Block) {
  if (Block != NULL) {
    FreePool(Block);
  }
}

// ---- Lines: a bounded 8-bit text, written with the print engine, that cuts what does not fit.

// Only Length starts at 0: the text is written before it is read, and a line is a local
// of every node's round, where clearing 1 KiB each time would cost more than the node.
struct Line {
  CHAR8 Text[LineCapacity];
  UINT64 Length = 0;
};

void AddFormatted(Line* Out, const CHAR8* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  Out->Length += FormatEngine(Out->Text + Out->Length, LineCapacity - Out->Length, 0, Format, Arguments);
  va_end(Arguments);
}

// The Length characters of Text: ASCII as it is and anything else as "?" (Utf8 FALSE), or
// anything printable as UTF-8 (Utf8 TRUE, control characters and lone surrogates still
// "?"); cut after 80 characters with "...".
void AddText(Line* Out, const CHAR16* Text, UINT64 Length, BOOLEAN Utf8) {
  for (UINT64 Index = 0; Index < Length && Index < QuotedCharacters; Index++) {
    CHAR16 Character = Text[Index];
    CHAR8 Bytes[4] = {'?', 0, 0, 0};
    if (Character >= 0x20 && Character < 0x7F) {
      Bytes[0] = static_cast<CHAR8>(Character);
    } else if (Utf8 && Character >= 0xA0 && Character < 0x800) {
      Bytes[0] = static_cast<CHAR8>(0xC0 | (Character >> 6));
      Bytes[1] = static_cast<CHAR8>(0x80 | (Character & 0x3F));
    } else if (Utf8 && Character >= 0x800 && (Character < 0xD800 || Character > 0xDFFF)) {
      Bytes[0] = static_cast<CHAR8>(0xE0 | (Character >> 12));
      Bytes[1] = static_cast<CHAR8>(0x80 | ((Character >> 6) & 0x3F));
      Bytes[2] = static_cast<CHAR8>(0x80 | (Character & 0x3F));
    }
    AddFormatted(Out, "%a", Bytes);
  }
  if (Length > QuotedCharacters) {
    AddFormatted(Out, "...");
  }
}

void AddQuoted(Line* Out, const CHAR16* Text, UINT64 Length, BOOLEAN Utf8) {
  AddFormatted(Out, "\"");
  AddText(Out, Text, Length, Utf8);
  AddFormatted(Out, "\"");
}

// A pool copy of the line (NUL-terminated) in *Text and its length in *Length; NULL and
// 0 when pool cannot hold it.
void CopyLine(const Line& From, CHAR8** Text, UINT64* Length) {
  *Text = static_cast<CHAR8*>(PoolAllocateCopy(From.Length + 1, From.Text));
  *Length = *Text != NULL ? From.Length : 0;
}

// ---- Growing pool arrays.

// Makes room for Count more elements of Width bytes behind Used ones in *Block of
// *Capacity elements, doubling it. FALSE when pool is exhausted (*Block unchanged).
BOOLEAN Reserve(void** Block, UINT64* Capacity, UINT64 Used, UINT64 Count, UINT64 Width) {
  if (Used + Count <= *Capacity) {
    return TRUE;
  }
  UINT64 NewCapacity = *Capacity == 0 ? 16 : *Capacity * 2;
  if (NewCapacity < Used + Count) {
    NewCapacity = Used + Count;
  }
  void* Grown = PoolReallocate(Used * Width, NewCapacity * Width, *Block);
  if (Grown == NULL) {
    return FALSE;
  }
  *Block = Grown;
  *Capacity = NewCapacity;
  return TRUE;
}

CHAR16 FoldCase(CHAR16 Character) {
  return (Character >= u'A' && Character <= u'Z') ? static_cast<CHAR16>(Character - u'A' + u'a') : Character;
}

// TRUE when the Length characters of Name are the NUL-terminated RowName, compared
// exactly or, with IgnoreCase, with ASCII letters folded.
BOOLEAN NameIs(const CHAR16* Name, UINT64 Length, const CHAR16* RowName, BOOLEAN IgnoreCase) {
  UINT64 Index = 0;
  for (; Index < Length && RowName[Index] != 0; Index++) {
    CHAR16 Left = IgnoreCase ? FoldCase(Name[Index]) : Name[Index];
    CHAR16 Right = IgnoreCase ? FoldCase(RowName[Index]) : RowName[Index];
    if (Left != Right) {
      return FALSE;
    }
  }
  return (Index == Length && RowName[Index] == 0) ? TRUE : FALSE;
}

NodeParser FindParserIn(const NodeParserRow* Parsers, const CHAR16* Name, UINTN Length, BOOLEAN IgnoreCase) {
  for (const NodeParserRow* Row = Parsers; Row->Name != NULL; Row++) {
    if (NameIs(Name, Length, Row->Name, IgnoreCase)) {
      return Row->Parser;
    }
  }
  return NULL;
}

// TRUE when both texts hold the same characters (NULL counts as empty).
BOOLEAN SameText(const PathTextBuffer& First, const PathTextBuffer& Second) {
  if (First.TextLength != Second.TextLength) {
    return FALSE;
  }
  return First.TextLength == 0 || CompareBytes(First.Text, Second.Text, 2 * First.TextLength) == 0;
}

// The node's text through its formatter, or in the generic form when Formatter is NULL.
void FormatNodeInto(PathTextBuffer* Text, NodeFormatter Formatter, const EFI_DEVICE_PATH_PROTOCOL* Node,
                    BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  if (Formatter != NULL) {
    Formatter(Text, Node, DisplayOnly, AllowShortcuts);
  } else {
    AppendGenericNode(Text, Node);
  }
}

}  // namespace

PathTextTables LinkedPathTextTables() { return {NodeFormatterTable, NodeParserTable, GenericTypeNameTable}; }

NodeFormatter FindNodeFormatter(const NodeFormatterRow* Formatters, UINT8 Type, UINT8 SubType) {
  for (const NodeFormatterRow* Row = Formatters; Row->Formatter != NULL; Row++) {
    if (Row->Type == Type && Row->SubType == SubType) {
      return Row->Formatter;
    }
  }
  return NULL;
}

NodeParser FindNodeParser(const NodeParserRow* Parsers, const CHAR16* Name, UINTN Length) {
  return FindParserIn(Parsers, Name, Length, FALSE);
}

NodeParser FindNodeParserOfName(const NodeParserRow* Parsers, const CHAR16* Name, UINTN Length) {
  NodeParser Exact = FindParserIn(Parsers, Name, Length, FALSE);
  return Exact != NULL ? Exact : FindParserIn(Parsers, Name, Length, TRUE);
}

// ---- Why a node is generic.

namespace {

// How far past a node the probes look for the Length its own form needs; larger than
// any kind's fixed layout.
constexpr UINT64 ProbeSpan = 256;
// A non-zero filler byte: it ends no 8-bit or 16-bit string.
constexpr UINT8 NonZeroFiller = 0x01;

// Whether the Size bytes of Probe, with their Length field set to Size, print in their
// own form. A text cut short (pool ran out) sets *Incomplete and counts as not printing it.
BOOLEAN PrintsOwnForm(NodeFormatter Formatter, UINT8* Probe, UINT64 Size, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts,
                      BOOLEAN* Incomplete) {
  const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Probe);
  WriteNodeUint16(Probe, 2, static_cast<UINT16>(Size));
  PathTextBuffer Own = {};
  PathTextBuffer Generic = {};
  Formatter(&Own, Node, DisplayOnly, AllowShortcuts);
  AppendGenericNode(&Generic, Node);
  BOOLEAN Cut = Own.Incomplete || Generic.Incomplete;
  BOOLEAN Prints = !Cut && !SameText(Own, Generic) ? TRUE : FALSE;
  if (Cut) {
    *Incomplete = TRUE;
  }
  ReleasePool(Own.Text);
  ReleasePool(Generic.Text);
  return Prints;
}

// The shortest Length from First to First + ProbeSpan (at most 65535) at which the
// PrefixSize bytes of Prefix, filled up with Filler bytes, print in their own form; 0
// when none does, or when a probe's text was cut short (*Incomplete is then set). Probe
// has room for First + ProbeSpan bytes, and PrefixSize is at most First.
UINT64 ShortestOwnForm(NodeFormatter Formatter, const UINT8* Prefix, UINT64 PrefixSize, UINT64 First, UINT8 Filler,
                       UINT8* Probe, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts, BOOLEAN* Incomplete) {
  UINT64 Last = First + ProbeSpan < NodeMaximumLength ? First + ProbeSpan : NodeMaximumLength;
  for (UINT64 Length = First; Length <= Last && !*Incomplete; Length++) {
    UINT64 Kept = PrefixSize < Length ? PrefixSize : Length;
    CopyBytes(Probe, Prefix, Kept);
    for (UINT64 Index = Kept; Index < Length; Index++) {
      Probe[Index] = Filler;
    }
    if (PrintsOwnForm(Formatter, Probe, Length, DisplayOnly, AllowShortcuts, Incomplete)) {
      return Length;
    }
  }
  return 0;
}

}  // namespace

BOOLEAN FindGenericFormCause(const PathTextTables* Tables, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                             BOOLEAN AllowShortcuts, UINT16** KindMinimums, UINT64* Remark, UINT64* LayoutLength) {
  *Remark = NodeOwnForm;
  *LayoutLength = 0;
  NodeFormatter Formatter = FindNodeFormatter(Tables->Formatters, Node->Type, Node->SubType);
  if (Formatter == NULL) {
    *Remark = NodeNoFormatterForType;
    for (const NodeFormatterRow* Entry = Tables->Formatters; Entry->Formatter != NULL; Entry++) {
      if (Entry->Type == Node->Type) {
        *Remark = NodeNoFormatterForSubtype;
      }
    }
    return TRUE;
  }
  UINT64 Length = NodeLength(Node) < NodeHeaderLength ? NodeHeaderLength : NodeLength(Node);
  // A node shorter than its kind's declared minimum prints in the generic form, so the
  // search for the shortest own form starts there (a kind the library does not declare,
  // as in a table of a test's own, starts at the header).
  UINT64 First = NodeMinimumLength(Node->Type, Node->SubType);
  if (First < NodeHeaderLength) {
    First = NodeHeaderLength;
  }
  // Room for the probes of both searches below: from First, and from Length + 1.
  UINT64 ProbeSize = (First > Length + 1 ? First : Length + 1) + ProbeSpan;
  UINT8* Probe = static_cast<UINT8*>(PoolAllocate(ProbeSize));
  if (Probe == NULL) {
    return FALSE;
  }
  BOOLEAN Incomplete = FALSE;
  CopyBytes(Probe, NodeBytes(Node), Length);
  if (PrintsOwnForm(Formatter, Probe, Length, DisplayOnly, AllowShortcuts, &Incomplete) || Incomplete) {
    ReleasePool(Probe);
    return Incomplete ? FALSE : TRUE;
  }
  // The least its kind needs: a node of its type and subtype with zero data, so that
  // every string ends at once. Kept as the shortest Length plus one (0 while not probed).
  UINT16 Local = 0;
  UINT16* Known = &Local;
  if (KindMinimums != NULL) {
    if (*KindMinimums == NULL) {
      *KindMinimums = static_cast<UINT16*>(PoolReallocate(0, 256 * 256 * sizeof(UINT16), NULL));
      if (*KindMinimums == NULL) {
        ReleasePool(Probe);
        return FALSE;
      }
    }
    Known = &(*KindMinimums)[Node->Type * 256u + Node->SubType];
  }
  *Remark = NodeGenericUnexplained;
  if (*Known == 0) {
    UINT64 Shortest = ShortestOwnForm(Formatter, NodeBytes(Node), NodeHeaderLength, First, 0, Probe, DisplayOnly,
                                      AllowShortcuts, &Incomplete);
    if (!Incomplete) {
      *Known = static_cast<UINT16>(Shortest + 1);
    }
  }
  UINT64 Minimum = *Known - 1u;
  if (Incomplete) {
    // The kind's minimum is unknown; the caller reports the conversion as out of resources.
  } else if (Minimum > Length) {
    *Remark = NodeShorterThanLayout;
    *LayoutLength = Minimum;
  } else if (UINT64 Needed = ShortestOwnForm(Formatter, NodeBytes(Node), Length, Length + 1, 0, Probe, DisplayOnly,
                                             AllowShortcuts, &Incomplete)) {
    // Long enough for that, so its own bytes ask for more: zero bytes behind it bring
    // its form back either by ending a string (then non-zero bytes do not) or by
    // completing a longer layout its bytes select (then any bytes do).
    CopyBytes(Probe, NodeBytes(Node), Length);
    for (UINT64 Index = Length; Index < Needed; Index++) {
      Probe[Index] = NonZeroFiller;
    }
    if (PrintsOwnForm(Formatter, Probe, Needed, DisplayOnly, AllowShortcuts, &Incomplete)) {
      *Remark = NodeShorterThanLayout;
      *LayoutLength = Needed;
    } else {
      *Remark = NodeUnendedString;
    }
  }
  ReleasePool(Probe);
  return Incomplete ? FALSE : TRUE;
}

// ---- Bytes to text.

namespace {

struct PathWalk {
  const PathTextTables* Tables;
  const UINT8* Bytes;
  UINT64 Size;
  BOOLEAN DisplayOnly;
  BOOLEAN AllowShortcuts;
  BOOLEAN ListNodes;
  PathTextResult* Result;
  PathTextBuffer Whole;  // the text of every path so far
  UINT64 NodeCapacity;
  UINT64 PathEndCapacity;
  UINT16* KindMinimums;  // see FindGenericFormCause
};

void SetPathError(PathTextResult* Result, const Line& Error, UINT64 Offset) {
  Result->Ok = 0;
  Result->ErrorPosition = Offset;
  ReleasePool(Result->Error);
  CopyLine(Error, &Result->Error, &Result->ErrorLength);
}

void OutOfResourcesConverting(PathTextResult* Result, UINT64 Offset) {
  Line Error;
  AddFormatted(&Error, "out of resources converting the path at byte offset %lu", Offset);
  SetPathError(Result, Error, Offset);
}

void OutOfResourcesFormatting(PathTextResult* Result, const EFI_DEVICE_PATH_PROTOCOL* Node, UINT64 Offset) {
  Line Error;
  AddFormatted(&Error, "out of resources formatting the node at byte offset %lu (type 0x%02X, subtype 0x%02X)", Offset,
               static_cast<UINT32>(Node->Type), static_cast<UINT32>(Node->SubType));
  SetPathError(Result, Error, Offset);
}

// A new row for the node at Offset; NULL when pool is exhausted.
PathNodeRow* AddRow(PathWalk* Walk, UINT64 Offset) {
  PathTextResult* Result = Walk->Result;
  void* Block = Result->Nodes;
  if (!Reserve(&Block, &Walk->NodeCapacity, Result->NodeCount, 1, sizeof(PathNodeRow))) {
    return NULL;
  }
  Result->Nodes = static_cast<PathNodeRow*>(Block);
  PathNodeRow* Row = &Result->Nodes[Result->NodeCount++];
  ZeroBytes(Row, sizeof(PathNodeRow));
  Row->Offset = Offset;
  return Row;
}

// The node (Length at least 4) in its own row: its text in a buffer of its own, then
// appended to the whole text, and why it is generic. FALSE with the error set when pool
// ran out.
BOOLEAN AppendListedNode(PathWalk* Walk, const EFI_DEVICE_PATH_PROTOCOL* Node, UINT64 Offset, const CHAR16* Separator,
                         PathNodeRow* Row) {
  NodeFormatter Formatter = FindNodeFormatter(Walk->Tables->Formatters, Node->Type, Node->SubType);
  PathTextBuffer NodeText = {};
  FormatNodeInto(&NodeText, Formatter, Node, Walk->DisplayOnly, Walk->AllowShortcuts);
  Row->Text = NodeText.Text;
  Row->TextLength = NodeText.Text != NULL ? NodeText.TextLength : 0;
  BOOLEAN Whole = !NodeText.Incomplete;
  if (Whole && Formatter == NULL) {
    Whole = FindGenericFormCause(Walk->Tables, Node, Walk->DisplayOnly, Walk->AllowShortcuts, &Walk->KindMinimums,
                                 &Row->Remark, &Row->LayoutLength);
  } else if (Whole) {
    // Only a text that is the generic form needs its cause probed.
    PathTextBuffer Generic = {};
    AppendGenericNode(&Generic, Node);
    Whole = !Generic.Incomplete;
    if (Whole && SameText(NodeText, Generic)) {
      Whole = FindGenericFormCause(Walk->Tables, Node, Walk->DisplayOnly, Walk->AllowShortcuts, &Walk->KindMinimums,
                                   &Row->Remark, &Row->LayoutLength);
    }
    ReleasePool(Generic.Text);
  }
  if (!Whole) {
    OutOfResourcesFormatting(Walk->Result, Node, Offset);
    return FALSE;
  }
  if (Separator[0] != 0) {
    AppendCharacters(&Walk->Whole, Separator, 1);
  }
  AppendCharacters(&Walk->Whole, Row->Text != NULL ? Row->Text : u"", Row->TextLength);
  if (Walk->Whole.Incomplete) {
    OutOfResourcesConverting(Walk->Result, Offset);
    return FALSE;
  }
  return TRUE;
}

// Converts the path that starts at Start, appending its text to Walk->Whole (and with
// ListNodes its nodes to the rows). Sets *PathLength to its bytes, end node included.
// FALSE, with the error set, when it is malformed or pool ran out.
BOOLEAN WalkOnePath(PathWalk* Walk, UINT64 Start, UINT64* PathLength) {
  PathTextResult* Result = Walk->Result;
  BOOLEAN AfterInstanceEnd = TRUE;  // no "/" before the first node or right after a ","
  UINT64 Offset = Start;
  for (;;) {
    Line Error;
    if (Offset == Walk->Size) {
      AddFormatted(&Error, "no end-of-path node within the %lu bytes (the path stops at byte offset %lu)", Walk->Size,
                   Offset);
      SetPathError(Result, Error, Offset);
      return FALSE;
    }
    PathNodeRow Unlisted = {};
    PathNodeRow* Row = Walk->ListNodes ? AddRow(Walk, Offset) : &Unlisted;
    if (Row == NULL) {
      OutOfResourcesConverting(Result, Offset);
      return FALSE;
    }
    if (Walk->Size - Offset < NodeHeaderLength) {
      Row->Remark = NodeHeaderPastEnd;
      AddFormatted(&Error, "node header at byte offset %lu runs past the end of the %lu bytes", Offset, Walk->Size);
      SetPathError(Result, Error, Offset);
      return FALSE;
    }
    const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Walk->Bytes + Offset);
    UINT64 Length = NodeLength(Node);
    Row->Type = Node->Type;
    Row->SubType = Node->SubType;
    Row->Length = Length;
    if (Length < NodeHeaderLength) {
      Row->Remark = NodeLengthBelowHeader;
      AddFormatted(&Error, "node at byte offset %lu has Length %lu, below the 4-byte header", Offset, Length);
      SetPathError(Result, Error, Offset);
      return FALSE;
    }
    if (Length > Walk->Size - Offset) {
      Row->Remark = NodeRunsPastEnd;
      AddFormatted(&Error, "node at byte offset %lu (Length %lu) runs past the end of the %lu bytes", Offset, Length,
                   Walk->Size);
      SetPathError(Result, Error, Offset);
      return FALSE;
    }
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      Row->Remark = NodeEndOfPath;
      *PathLength = Offset + Length - Start;
      return TRUE;
    }
    BOOLEAN EndsInstance = Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
    const CHAR16* Separator = (!AfterInstanceEnd && !EndsInstance) ? u"/" : u"";
    if (Walk->ListNodes) {
      if (!AppendListedNode(Walk, Node, Offset, Separator, Row)) {
        return FALSE;
      }
    } else {
      // Straight into the whole text: a path costs the few growths of one buffer rather
      // than a block per node.
      if (Separator[0] != 0) {
        AppendCharacters(&Walk->Whole, Separator, 1);
      }
      FormatNodeInto(&Walk->Whole, FindNodeFormatter(Walk->Tables->Formatters, Node->Type, Node->SubType), Node,
                     Walk->DisplayOnly, Walk->AllowShortcuts);
      if (Walk->Whole.Incomplete) {
        OutOfResourcesFormatting(Result, Node, Offset);
        return FALSE;
      }
    }
    AfterInstanceEnd = EndsInstance;
    Offset += Length;
  }
}

// Gives an empty text room for the text of Size bytes of path from the start, so that
// the appends rarely grow it: a path's text runs to 1.3 characters a byte on average
// (from 1.06 to 1.93 over the boot path corpus of tests/support), so room for 1.5
// characters a byte leaves an average path without a growth and the wordier ones with
// one. Beyond 4096 characters the text grows as the appends need. FALSE when pool is
// exhausted.
BOOLEAN PresizeText(PathTextBuffer* Text, UINT64 Size) {
  constexpr UINT64 MaximumCharacters = 4096;
  UINT64 Characters = Size + Size / 2;
  if (Characters > MaximumCharacters) {
    Characters = MaximumCharacters;
  }
  UINT64 Bytes = 2 * Characters + 2;
  Text->Text = static_cast<CHAR16*>(PoolAllocate(Bytes));
  if (Text->Text == NULL) {
    return FALSE;
  }
  Text->Text[0] = 0;
  Text->TextLength = 0;
  Text->CapacityBytes = Bytes;
  return TRUE;
}

}  // namespace

void ConvertPathToText(const PathTextTables* Tables, const UINT8* Bytes, UINT64 Size, UINT64 Options,
                       PathTextResult* Result) {
  ZeroBytes(Result, sizeof(*Result));
  PathWalk Walk = {};
  Walk.Tables = Tables;
  Walk.Bytes = Bytes;
  Walk.Size = Size;
  Walk.DisplayOnly = (Options & PathDisplayOnly) != 0 ? TRUE : FALSE;
  Walk.AllowShortcuts = (Options & PathAllowShortcuts) != 0 ? TRUE : FALSE;
  Walk.ListNodes = (Options & PathListNodes) != 0 ? TRUE : FALSE;
  Walk.Result = Result;
  // A list of paths, as a load option holds them; a Size of 0 is a list without its
  // first path and is refused by the walk.
  UINT64 Offset = 0;
  BOOLEAN Converted = PresizeText(&Walk.Whole, Size);
  if (!Converted) {
    OutOfResourcesConverting(Result, 0);
  }
  while (Converted) {
    if (Offset != 0) {
      // As it stands: a line break in a format would come out as "\r\n".
      AppendCharacters(&Walk.Whole, u"\n", 1);
      if (Walk.Whole.Incomplete) {
        OutOfResourcesConverting(Result, Offset);
        Converted = FALSE;
        break;
      }
    }
    UINT64 PathLength = 0;
    if (!WalkOnePath(&Walk, Offset, &PathLength)) {
      Converted = FALSE;
      break;
    }
    // A single path ends where the text does and costs no block for saying so.
    if ((Options & PathSinglePath) == 0) {
      void* Ends = Result->PathEnds;
      if (!Reserve(&Ends, &Walk.PathEndCapacity, Result->PathCount, 1, sizeof(UINT64))) {
        OutOfResourcesConverting(Result, Offset);
        Converted = FALSE;
        break;
      }
      Result->PathEnds = static_cast<UINT64*>(Ends);
      Result->PathEnds[Result->PathCount] = Walk.Whole.Text != NULL ? Walk.Whole.TextLength : 0;
    }
    Result->PathCount++;
    Offset += PathLength;
    if (Offset >= Size || (Options & PathSinglePath) != 0) {
      break;
    }
  }
  ReleasePool(Walk.KindMinimums);
  if (Converted) {
    Result->Ok = 1;
    Result->Text = Walk.Whole.Text;
    Result->TextLength = Walk.Whole.Text != NULL ? Walk.Whole.TextLength : 0;
    Result->BytesRead = Offset;
  } else {
    Result->Ok = 0;
    ReleasePool(Walk.Whole.Text);
    ReleasePool(Result->PathEnds);
    Result->PathEnds = NULL;
    Result->PathCount = 0;
  }
}

void ReleasePathText(PathTextResult* Result) {
  for (UINT64 Index = 0; Index < Result->NodeCount; Index++) {
    ReleasePool(Result->Nodes[Index].Text);
  }
  ReleasePool(Result->Nodes);
  ReleasePool(Result->Text);
  ReleasePool(Result->PathEnds);
  ReleasePool(Result->Error);
  ZeroBytes(Result, sizeof(*Result));
}

// ---- Text to bytes.

namespace {

struct PathBuild {
  const PathTextTables* Tables;
  BOOLEAN CheckReadBack;
  BOOLEAN ListNodes;
  PathBytesResult* Result;
  UINT64 Capacity;      // bytes allocated for Result->Bytes
  UINT64 NodeCapacity;  // rows allocated for Result->Nodes
  UINT64 NoteCapacity;  // rows allocated for Result->Notes
  UINT64 NodeNumber;    // node texts read so far
};

// Parameter texts shorter than this are copied for their parser into a local text.
constexpr UINT64 ShortParameterCharacters = 256;

// One node text: Length characters at character Position of the whole text.
struct NodeText {
  const CHAR16* Text;
  UINT64 Length;
  UINT64 Position;
  BOOLEAN Unbalanced;  // a ")" without its "(", or a "(" never closed
};

BOOLEAN AppendPathBytes(PathBuild* Build, const void* Bytes, UINT64 Count) {
  PathBytesResult* Result = Build->Result;
  void* Block = Result->Bytes;
  if (!Reserve(&Block, &Build->Capacity, Result->BytesLength, Count, 1)) {
    return FALSE;
  }
  Result->Bytes = static_cast<UINT8*>(Block);
  CopyBytes(Result->Bytes + Result->BytesLength, Bytes, Count);
  Result->BytesLength += Count;
  return TRUE;
}

BOOLEAN AppendHeader(PathBuild* Build, UINT8 Type, UINT8 SubType, UINT64 Length) {
  UINT8 Header[4] = {Type, SubType, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)};
  return AppendPathBytes(Build, Header, sizeof(Header));
}

void SetTextError(PathBytesResult* Result, EFI_STATUS Status, const Line& Error, UINT64 Position) {
  Result->Ok = 0;
  Result->Status = Status;
  Result->ErrorPosition = Position;
  ReleasePool(Result->Error);
  CopyLine(Error, &Result->Error, &Result->ErrorLength);
}

// Ends the line with where the node text is, and sets the error.
void NodeTextError(PathBytesResult* Result, EFI_STATUS Status, const NodeText& Node, Line* Error) {
  AddFormatted(Error, " in node text ");
  AddQuoted(Error, Node.Text, Node.Length, FALSE);
  AddFormatted(Error, " at character %lu", Node.Position);
  SetTextError(Result, Status, *Error, Node.Position);
}

void PathOutOfResources(PathBytesResult* Result, const NodeText& Node) {
  Line Error;
  AddFormatted(&Error, "out of resources building the path");
  NodeTextError(Result, EFI_OUT_OF_RESOURCES, Node, &Error);
}

// ---- The read-back check.

BOOLEAN IsBlank(CHAR16 Character) { return Character == u' ' || Character == u'\t'; }

BOOLEAN IsHexDigit(CHAR16 Character) {
  return (Character >= u'0' && Character <= u'9') || (Character >= u'A' && Character <= u'F') ||
         (Character >= u'a' && Character <= u'f');
}

// A parameter: Length characters at Text.
struct Parameter {
  const CHAR16* Text;
  UINT64 Length;
};

// The parameter at *Cursor (at most End), split at "," as the parsers split them; moves
// *Cursor past it and its ",". *More tells whether a "," followed, so another (perhaps
// empty) parameter comes.
Parameter NextParameter(const CHAR16** Cursor, const CHAR16* End, BOOLEAN* More) {
  Parameter Taken = {*Cursor, 0};
  while (*Cursor < End && **Cursor != u',') {
    (*Cursor)++;
  }
  Taken.Length = static_cast<UINT64>(*Cursor - Taken.Text);
  *More = *Cursor < End ? TRUE : FALSE;
  if (*More) {
    (*Cursor)++;  // the ","
  }
  return Taken;
}

// The number a whole parameter spells, blanks around it aside: decimal digits, or "0x"
// and hexadecimal digits. FALSE for anything else and for a value beyond 64 bits.
BOOLEAN NumberOf(Parameter Text, UINT64* Value) {
  UINT64 First = 0;
  UINT64 Last = Text.Length;
  while (First < Last && IsBlank(Text.Text[First])) First++;
  while (Last > First && IsBlank(Text.Text[Last - 1])) Last--;
  UINT64 Base = 10;
  if (Last - First > 2 && Text.Text[First] == u'0' && (Text.Text[First + 1] == u'x' || Text.Text[First + 1] == u'X')) {
    Base = 16;
    First += 2;
  }
  if (First == Last) {
    return FALSE;
  }
  *Value = 0;
  for (UINT64 Index = First; Index < Last; Index++) {
    CHAR16 Character = Text.Text[Index];
    UINT64 Digit;
    if (Character >= u'0' && Character <= u'9') {
      Digit = Character - u'0';
    } else if (Base == 16 && IsHexDigit(Character)) {
      Digit = FoldCase(Character) - u'a' + 10;
    } else {
      return FALSE;
    }
    if (*Value > (~static_cast<UINT64>(0) - Digit) / Base) {
      return FALSE;
    }
    *Value = *Value * Base + Digit;
  }
  return TRUE;
}

// TRUE for a text of hexadecimal digits, "-" and ":" only (a GUID, an address, a byte
// string), which reads the same in either case.
BOOLEAN IsHexText(Parameter Text) {
  for (UINT64 Index = 0; Index < Text.Length; Index++) {
    if (!IsHexDigit(Text.Text[Index]) && Text.Text[Index] != u'-' && Text.Text[Index] != u':') {
      return FALSE;
    }
  }
  return Text.Length != 0 ? TRUE : FALSE;
}

// Whether the parameter as written and as printed back say the same: numbers by value,
// hexadecimal texts without regard to case, anything else character for character.
BOOLEAN SameParameter(Parameter Written, Parameter Printed) {
  if (Written.Length == Printed.Length &&
      (Written.Length == 0 || CompareBytes(Written.Text, Printed.Text, 2 * Written.Length) == 0)) {
    return TRUE;
  }
  UINT64 WrittenValue;
  UINT64 PrintedValue;
  if (NumberOf(Written, &WrittenValue) && NumberOf(Printed, &PrintedValue)) {
    return WrittenValue == PrintedValue ? TRUE : FALSE;
  }
  if (Written.Length == Printed.Length && IsHexText(Written) && IsHexText(Printed)) {
    for (UINT64 Index = 0; Index < Written.Length; Index++) {
      if (FoldCase(Written.Text[Index]) != FoldCase(Printed.Text[Index])) {
        return FALSE;
      }
    }
    return TRUE;
  }
  return FALSE;
}

// Adds one note about the node of Node's text. FALSE when pool ran out.
BOOLEAN AddNote(PathBuild* Build, const NodeText& Node, UINT64 Offset, const Line& Text) {
  PathBytesResult* Result = Build->Result;
  void* Block = Result->Notes;
  if (!Reserve(&Block, &Build->NoteCapacity, Result->NoteCount, 1, sizeof(PathReadBackNote))) {
    return FALSE;
  }
  Result->Notes = static_cast<PathReadBackNote*>(Block);
  PathReadBackNote* Note = &Result->Notes[Result->NoteCount];
  ZeroBytes(Note, sizeof(*Note));
  Note->Node = Build->NodeNumber;
  Note->Position = Node.Position;
  Note->Offset = Offset;
  CopyLine(Text, &Note->Text, &Note->TextLength);
  if (Note->Text == NULL) {
    return FALSE;
  }
  Result->NoteCount++;
  return TRUE;
}

// The start of a note on Node's text: note: node 2 "Pci(0x100,0x0)":
void StartNote(Line* Text, const PathBuild* Build, const NodeText& Node) {
  AddFormatted(Text, "note: node %lu ", Build->NodeNumber);
  AddQuoted(Text, Node.Text, Node.Length, TRUE);
  AddFormatted(Text, ":");
}

// Notes each parameter of the node text whose printed form says something else. Printed
// is the node's text, and its name (before the "(") matched the written one.
BOOLEAN CompareParameters(PathBuild* Build, const NodeText& Node, UINT64 Open, UINT64 Offset,
                          const PathTextBuffer& Printed, UINT64 PrintedOpen) {
  const CHAR16* Written = Node.Text + Open + 1;
  const CHAR16* WrittenEnd = Node.Text + Node.Length - 1;  // the closing ")"
  const CHAR16* Back = Printed.Text + PrintedOpen + 1;
  const CHAR16* BackEnd = Printed.Text + Printed.TextLength - 1;
  // "Name()" has no parameter at all.
  BOOLEAN WrittenLeft = Written < WrittenEnd ? TRUE : FALSE;
  BOOLEAN BackLeft = Back < BackEnd ? TRUE : FALSE;
  for (UINT64 Number = 1; WrittenLeft; Number++) {
    Parameter Given = NextParameter(&Written, WrittenEnd, &WrittenLeft);
    BOOLEAN HasBack = BackLeft;
    Parameter Shown = {Back, 0};
    if (BackLeft) {
      Shown = NextParameter(&Back, BackEnd, &BackLeft);
    }
    // Left out or empty: the printout shows the parameter's default, which is no difference.
    if (Given.Length == 0 || (HasBack && SameParameter(Given, Shown))) {
      continue;
    }
    Line Text;
    StartNote(&Text, Build, Node);
    AddFormatted(&Text, " parameter %lu ", Number);
    AddText(&Text, Given.Text, Given.Length, TRUE);
    if (!HasBack) {
      AddFormatted(&Text, " is dropped");
    } else if (Shown.Length == 0) {
      AddFormatted(&Text, " reads back as nothing");
    } else {
      AddFormatted(&Text, " reads back as ");
      AddText(&Text, Shown.Text, Shown.Length, TRUE);
    }
    if (!AddNote(Build, Node, Offset, Text)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The position of the first "(" in the buffer's text, or its length when there is none.
UINT64 OpeningOf(const PathTextBuffer& Text) {
  UINT64 Index = 0;
  while (Index < Text.TextLength && Text.Text[Index] != u'(') Index++;
  return Index;
}

// Prints the node of a "Name(params)" text back (without and then with shortcuts, the
// form whose name is the one written) and notes each parameter that reads back as
// something else. A node text whose name prints back as another one (an alias such as
// "Acpi(PNP0A03,0)" for "PciRoot(0x0)") has no parameters to set beside its own and is
// not compared. FALSE when pool ran out.
BOOLEAN CheckNodeReadBack(PathBuild* Build, const NodeText& Node, UINT64 Open, const EFI_DEVICE_PATH_PROTOCOL* Built,
                          UINT64 Offset) {
  NodeFormatter Formatter = FindNodeFormatter(Build->Tables->Formatters, Built->Type, Built->SubType);
  for (BOOLEAN AllowShortcuts = FALSE;; AllowShortcuts = TRUE) {
    PathTextBuffer Printed = {};
    FormatNodeInto(&Printed, Formatter, Built, FALSE, AllowShortcuts);
    if (Printed.Incomplete) {
      ReleasePool(Printed.Text);
      return FALSE;
    }
    UINT64 PrintedOpen = Printed.Text != NULL ? OpeningOf(Printed) : 0;
    BOOLEAN SameName = Printed.Text != NULL && PrintedOpen == Open && PrintedOpen < Printed.TextLength &&
                       Printed.Text[Printed.TextLength - 1] == u')';
    for (UINT64 Index = 0; SameName && Index < Open; Index++) {
      SameName = FoldCase(Printed.Text[Index]) == FoldCase(Node.Text[Index]) ? TRUE : FALSE;
    }
    BOOLEAN Checked = TRUE;
    if (SameName) {
      Checked = CompareParameters(Build, Node, Open, Offset, Printed, PrintedOpen);
    }
    ReleasePool(Printed.Text);
    if (SameName || AllowShortcuts) {
      return Checked;
    }
  }
}

// A file path text keeps every character, blanks included: a blank at either end is
// most likely not meant as part of the name, so it is noted. FALSE when pool ran out.
BOOLEAN CheckFilePathReadBack(PathBuild* Build, const NodeText& Node, UINT64 Offset) {
  BOOLEAN AtStart = IsBlank(Node.Text[0]);
  BOOLEAN AtEnd = IsBlank(Node.Text[Node.Length - 1]);
  if (!AtStart && !AtEnd) {
    return TRUE;
  }
  Line Text;
  StartNote(&Text, Build, Node);
  AddFormatted(&Text, " the file path keeps the blank at its %a as part of its name",
               AtStart && AtEnd ? "start and end" : (AtStart ? "start" : "end"));
  return AddNote(Build, Node, Offset, Text);
}

// Records the node just appended at Offset for its node text. FALSE when pool ran out.
BOOLEAN AddParsedNode(PathBuild* Build, const NodeText& Node, UINT64 Offset) {
  PathBytesResult* Result = Build->Result;
  if (!Build->ListNodes) {
    return TRUE;
  }
  void* Block = Result->Nodes;
  if (!Reserve(&Block, &Build->NodeCapacity, Result->NodeCount, 1, sizeof(PathParsedNode))) {
    return FALSE;
  }
  Result->Nodes = static_cast<PathParsedNode*>(Block);
  PathParsedNode* Row = &Result->Nodes[Result->NodeCount++];
  const EFI_DEVICE_PATH_PROTOCOL* Built = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Result->Bytes + Offset);
  Row->Position = Node.Position;
  Row->TextLength = Node.Length;
  Row->Offset = Offset;
  Row->Type = Built->Type;
  Row->SubType = Built->SubType;
  Row->Length = NodeLength(Built);
  return TRUE;
}

// Appends the node of one node text, or sets the error and returns FALSE.
BOOLEAN AppendNodeOfTextOnce(PathBuild* Build, const NodeText& Node) {
  PathBytesResult* Result = Build->Result;
  Line Error;
  if (Node.Length == 0) {
    AddFormatted(&Error, "empty node text at character %lu", Node.Position);
    SetTextError(Result, EFI_INVALID_PARAMETER, Error, Node.Position);
    return FALSE;
  }
  if (Node.Unbalanced) {
    AddFormatted(&Error, "unbalanced parentheses");
    NodeTextError(Result, EFI_INVALID_PARAMETER, Node, &Error);
    return FALSE;
  }
  Build->NodeNumber++;
  UINT64 Offset = Result->BytesLength;
  UINT64 Open = 0;
  while (Open < Node.Length && Node.Text[Open] != u'(') {
    Open++;
  }
  if (Open == Node.Length) {
    // A file path node holding the text and its terminating 0.
    if (Node.Length > FilePathMaximumCharacters) {
      AddFormatted(&Error, "file path of %lu characters is too long for one node", Node.Length);
      NodeTextError(Result, EFI_INVALID_PARAMETER, Node, &Error);
      return FALSE;
    }
    BOOLEAN Stored = AppendHeader(Build, MEDIA_DEVICE_PATH, 4, NodeHeaderLength + 2 * (Node.Length + 1));
    for (UINT64 Index = 0; Stored && Index < Node.Length; Index++) {
      UINT8 Unit[2] = {static_cast<UINT8>(Node.Text[Index]), static_cast<UINT8>(Node.Text[Index] >> 8)};
      Stored = AppendPathBytes(Build, Unit, 2);
    }
    UINT8 Terminator[2] = {0, 0};
    if (!Stored || !AppendPathBytes(Build, Terminator, 2) || !AddParsedNode(Build, Node, Offset) ||
        (Build->CheckReadBack && !CheckFilePathReadBack(Build, Node, Offset))) {
      PathOutOfResources(Result, Node);
      return FALSE;
    }
    return TRUE;
  }
  // The "(" after the name must close at the last character.
  UINT64 Depth = 0;
  UINT64 Close = Node.Length;
  for (UINT64 Index = Open; Index < Node.Length; Index++) {
    if (Node.Text[Index] == u'(') {
      Depth++;
    }
    if (Node.Text[Index] == u')' && --Depth == 0) {
      Close = Index;
      break;
    }
  }
  if (Close != Node.Length - 1) {
    AddFormatted(&Error, "text after the closing parenthesis");
    NodeTextError(Result, EFI_INVALID_PARAMETER, Node, &Error);
    return FALSE;
  }
  NodeParser Parser = FindNodeParserOfName(Build->Tables->Parsers, Node.Text, Open);
  if (Parser == NULL) {
    AddFormatted(&Error, "unknown node name ");
    AddQuoted(&Error, Node.Text, Open, FALSE);
    NodeTextError(Result, EFI_INVALID_PARAMETER, Node, &Error);
    return FALSE;
  }
  // The parser writes into its text: it gets a terminated copy of the parameters, in a
  // local text when they are as short as node parameters mostly are.
  UINT64 Count = Close - Open - 1;
  CHAR16 Local[ShortParameterCharacters];
  CHAR16* Parameters = Count < ShortParameterCharacters ? Local : static_cast<CHAR16*>(PoolAllocate(2 * (Count + 1)));
  if (Parameters == NULL) {
    PathOutOfResources(Result, Node);
    return FALSE;
  }
  CopyBytes(Parameters, Node.Text + Open + 1, 2 * Count);
  Parameters[Count] = 0;
  EFI_DEVICE_PATH_PROTOCOL* Built = Parser(Parameters);
  if (Parameters != Local) {
    ReleasePool(Parameters);
  }
  if (Built == NULL) {
    AddFormatted(&Error, "out of resources (or a node longer than 65535 bytes) building the node");
    NodeTextError(Result, EFI_OUT_OF_RESOURCES, Node, &Error);
    return FALSE;
  }
  UINT64 Length = NodeLength(Built);
  if (Length < NodeHeaderLength) {
    ReleasePool(Built);
    AddFormatted(&Error, "the parser built a node with Length below 4");
    NodeTextError(Result, EFI_INVALID_PARAMETER, Node, &Error);
    return FALSE;
  }
  BOOLEAN Stored = AppendPathBytes(Build, Built, Length) && AddParsedNode(Build, Node, Offset) &&
                   (!Build->CheckReadBack || CheckNodeReadBack(Build, Node, Open, Built, Offset));
  ReleasePool(Built);
  if (!Stored) {
    PathOutOfResources(Result, Node);
    return FALSE;
  }
  return TRUE;
}

// AppendNodeOfTextOnce, with a node text that fails leaving no trace of itself: its
// bytes, its row and its notes are dropped, so the result holds the nodes before it.
BOOLEAN AppendNodeOfText(PathBuild* Build, const NodeText& Node) {
  PathBytesResult* Result = Build->Result;
  UINT64 BytesLength = Result->BytesLength;
  UINT64 NodeCount = Result->NodeCount;
  UINT64 NoteCount = Result->NoteCount;
  if (AppendNodeOfTextOnce(Build, Node)) {
    return TRUE;
  }
  Result->BytesLength = BytesLength;
  Result->NodeCount = NodeCount;
  for (; Result->NoteCount > NoteCount; Result->NoteCount--) {
    ReleasePool(Result->Notes[Result->NoteCount - 1].Text);
  }
  return FALSE;
}

}  // namespace

void ConvertTextToPath(const PathTextTables* Tables, const CHAR16* Text, UINT64 Length, UINT64 Options,
                       PathBytesResult* Result) {
  ZeroBytes(Result, sizeof(*Result));
  PathBuild Build = {};
  Build.Tables = Tables;
  Build.CheckReadBack = (Options & PathCheckReadBack) != 0 ? TRUE : FALSE;
  Build.ListNodes = (Options & PathListParsedNodes) != 0 ? TRUE : FALSE;
  Build.Result = Result;
  // Room for the bytes from the start: a path holds 0.76 bytes a character of its text
  // on average (0.52 to 0.94 over the boot path corpus of tests/support; a file path, two
  // bytes a character, is the densest), so a byte a character, up to 4096, leaves most
  // paths without a growth and one of mostly file path with one.
  Build.Capacity = (Length < 4096 ? Length : 4096) + NodeHeaderLength;
  Result->Bytes = static_cast<UINT8*>(PoolAllocate(Build.Capacity));
  if (Result->Bytes == NULL) {
    Line Error;
    AddFormatted(&Error, "out of resources building the path");
    SetTextError(Result, EFI_OUT_OF_RESOURCES, Error, 0);
    return;
  }
  BOOLEAN Read = TRUE;
  // The empty text is the empty path; anything else has at least one node text ("/"
  // alone has one empty one). A "/" may open the text and each instance after a ",",
  // as firmware prints every instance of a multi-instance path.
  if (Length != 0) {
    UINT64 Start = Text[0] == u'/' ? 1 : 0;
    NodeText Node = {Text + Start, 0, Start, FALSE};
    UINT64 Depth = 0;
    for (UINT64 Index = Start; Index <= Length; Index++) {
      BOOLEAN AtEnd = Index == Length;
      CHAR16 Character = AtEnd ? 0 : Text[Index];
      if (AtEnd || (Depth == 0 && (Character == u'/' || Character == u','))) {
        if (AtEnd && Depth != 0) {
          Node.Unbalanced = TRUE;
        }
        if (!AppendNodeOfText(&Build, Node)) {
          Read = FALSE;
          break;
        }
        UINT64 Next = Index + 1;
        if (!AtEnd && Character == u',') {
          if (!AppendHeader(&Build, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, NodeHeaderLength)) {
            PathOutOfResources(Result, Node);
            Read = FALSE;
            break;
          }
          if (Next < Length && Text[Next] == u'/') {
            Next++;
          }
        }
        Node = {Text + Next, 0, Next, FALSE};
        Index = Next - 1;
        continue;
      }
      if (Character == u'(') {
        Depth++;
      } else if (Character == u')') {
        if (Depth == 0) {
          Node.Unbalanced = TRUE;
        } else {
          Depth--;
        }
      }
      Node.Length++;
    }
  }
  // Closed by the end-of-path node, also when a node text could not be read: then the
  // bytes are the path of the nodes read before it.
  if (!AppendHeader(&Build, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, NodeHeaderLength)) {
    if (Read) {
      NodeText Whole = {Text, Length, 0, FALSE};
      PathOutOfResources(Result, Whole);
    }
    ReleasePool(Result->Bytes);
    Result->Bytes = NULL;
    Result->BytesLength = 0;
    return;
  }
  if (Read) {
    Result->Ok = 1;
    Result->Status = EFI_SUCCESS;
  }
}

void ReleasePathBytes(PathBytesResult* Result) {
  for (UINT64 Index = 0; Index < Result->NoteCount; Index++) {
    ReleasePool(Result->Notes[Index].Text);
  }
  ReleasePool(Result->Notes);
  ReleasePool(Result->Nodes);
  ReleasePool(Result->Bytes);
  ReleasePool(Result->Error);
  ZeroBytes(Result, sizeof(*Result));
}
