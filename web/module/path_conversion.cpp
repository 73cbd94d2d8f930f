// Whole-path conversion in the browser module: walking node bytes into text and
// splitting text into nodes, over the library's tables.
#include "web/module/path_conversion.h"

#include "base/memory.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "devpath/tables.h"
#include "platform/service_tables.h"

namespace {

// The longest file path text one node holds: 4 + 2 * (m + 1) <= 65535.
constexpr UINT64 FilePathMaximumCharacters = (NodeMaximumLength - NodeHeaderLength) / 2 - 1;
// Characters of a node text an error quotes, so one error stays one line.
constexpr UINT64 QuotedCharacters = 80;
constexpr UINT64 ErrorCapacity = 512;

void ReleasePool(void* Block) {
  if (Block != NULL) {
    BootServicesTable->FreePool(Block);
  }
}

// ---- Error lines: a bounded 8-bit text that cuts what does not fit.

struct ErrorLine {
  CHAR8 Text[ErrorCapacity];
  UINT64 Length;
};

void Add(ErrorLine* Line, const char* Text) {
  for (; *Text != 0 && Line->Length + 1 < ErrorCapacity; Text++) {
    Line->Text[Line->Length++] = *Text;
  }
  Line->Text[Line->Length] = 0;
}

void AddDecimal(ErrorLine* Line, UINT64 Value) {
  char Digits[21];
  UINT64 Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  char Text[21];
  for (UINT64 Index = 0; Index < Count; Index++) {
    Text[Index] = Digits[Count - 1 - Index];
  }
  Text[Count] = 0;
  Add(Line, Text);
}

// Two upper-case digits, as the host's HexOfBytes writes a byte.
void AddHexByte(ErrorLine* Line, UINT64 Value) {
  const char* Digits = "0123456789ABCDEF";
  char Text[3] = {Digits[(Value >> 4) & 0xF], Digits[Value & 0xF], 0};
  Add(Line, Text);
}

// The text in double quotes: ASCII as it is, anything else as "?", cut after 80
// characters with "...".
void AddQuoted(ErrorLine* Line, const CHAR16* Text, UINT64 Length) {
  char One[2] = {0, 0};
  Add(Line, "\"");
  for (UINT64 Index = 0; Index < Length && Index < QuotedCharacters; Index++) {
    CHAR16 Character = Text[Index];
    One[0] = (Character >= 0x20 && Character < 0x7F) ? static_cast<char>(Character) : '?';
    Add(Line, One);
  }
  if (Length > QuotedCharacters) {
    Add(Line, "...");
  }
  Add(Line, "\"");
}

// Hands the line to the result as a pool copy. When pool cannot hold even that, the
// result keeps its NULL error; the page then says the conversion failed without why.
void SetError(ConversionResult* Result, const ErrorLine& Line, UINT64 Position) {
  Result->Ok = 0;
  Result->ErrorPosition = Position;
  ReleasePool(Result->Error);
  Result->Error = static_cast<CHAR8*>(PoolAllocateCopy(Line.Length + 1, Line.Text));
  Result->ErrorLength = Result->Error != NULL ? Line.Length : 0;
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

// ---- Path to text.

NodeFormatter FindFormatter(UINT8 Type, UINT8 SubType) {
  for (const NodeFormatterRow* Row = NodeFormatterTable; Row->Formatter != NULL; Row++) {
    if (Row->Type == Type && Row->SubType == SubType) {
      return Row->Formatter;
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
// has room for First + ProbeSpan bytes.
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

// Why a node (Length at least 4) that has a formatter prints in the generic form. The
// library keeps each kind's minimum length inside its formatter, so the minimum is found
// by probing: the shortest Length at which a node of this type and subtype with zero data
// prints in its own form. A node at least that long is extended with zero bytes until
// its form returns: when non-zero bytes in their place bring it back too, its bytes
// select a longer layout (a vendor GUID's, say) it falls short of; when they do not, the
// zero bytes ended a string that does not end within its Length. FALSE when pool ran
// out, which leaves the cause unknown. Reads the node within its Length only.
// *KindMinimums, allocated on first use, keeps each kind's shortest Length plus one (0
// while not probed) by Type * 256 + SubType, so a path of many nodes of one kind probes
// the kind once; it holds for one set of flags.
BOOLEAN FindGenericFormCause(NodeFormatter Formatter, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                             BOOLEAN AllowShortcuts, UINT16** KindMinimums, NodeRow* Row) {
  constexpr UINT64 KindCount = 256 * 256;
  if (*KindMinimums == NULL) {
    *KindMinimums = static_cast<UINT16*>(PoolReallocate(0, KindCount * sizeof(UINT16), NULL));
    if (*KindMinimums == NULL) {
      return FALSE;
    }
  }
  UINT64 Length = NodeLength(Node);
  UINT8* Probe = static_cast<UINT8*>(PoolAllocate(Length + ProbeSpan + 1));
  if (Probe == NULL) {
    return FALSE;
  }
  BOOLEAN Incomplete = FALSE;
  Row->Remark = NodeGenericUnexplained;
  UINT16* Known = &(*KindMinimums)[Node->Type * 256u + Node->SubType];
  if (*Known == 0) {
    UINT64 Shortest = ShortestOwnForm(Formatter, NodeBytes(Node), NodeHeaderLength, NodeHeaderLength, 0, Probe,
                                      DisplayOnly, AllowShortcuts, &Incomplete);
    if (!Incomplete) {
      *Known = static_cast<UINT16>(Shortest + 1);
    }
  }
  UINT64 Minimum = *Known - 1u;
  if (Incomplete) {
    // The kind's minimum is unknown; the caller reports the conversion as out of resources.
  } else if (Minimum > Length) {
    Row->Remark = NodeShorterThanLayout;
    Row->LayoutLength = Minimum;
  } else if (UINT64 Needed = ShortestOwnForm(Formatter, NodeBytes(Node), Length, Length + 1, 0, Probe, DisplayOnly,
                                             AllowShortcuts, &Incomplete)) {
    CopyBytes(Probe, NodeBytes(Node), Length);
    for (UINT64 Index = Length; Index < Needed; Index++) {
      Probe[Index] = NonZeroFiller;
    }
    if (PrintsOwnForm(Formatter, Probe, Needed, DisplayOnly, AllowShortcuts, &Incomplete)) {
      Row->Remark = NodeShorterThanLayout;
      Row->LayoutLength = Needed;
    } else {
      Row->Remark = NodeUnendedString;
    }
  }
  ReleasePool(Probe);
  return Incomplete ? FALSE : TRUE;
}

// Formats the node (Length at least 4) into *Text (an empty buffer) and fills in the
// row's remark. FALSE when a text came out short or pool ran out on the way, so the text
// may be short or the remark unknown.
BOOLEAN FormatNode(const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts,
                   UINT16** KindMinimums, PathTextBuffer* Text, NodeRow* Row) {
  NodeFormatter Formatter = FindFormatter(Node->Type, Node->SubType);
  if (Formatter == NULL) {
    AppendGenericNode(Text, Node);
    Row->Remark = NodeNoFormatterForType;
    for (const NodeFormatterRow* Entry = NodeFormatterTable; Entry->Formatter != NULL; Entry++) {
      if (Entry->Type == Node->Type) {
        Row->Remark = NodeNoFormatterForSubtype;
      }
    }
    return Text->Incomplete ? FALSE : TRUE;
  }
  Formatter(Text, Node, DisplayOnly, AllowShortcuts);
  PathTextBuffer Generic = {};
  AppendGenericNode(&Generic, Node);
  BOOLEAN Whole = !Text->Incomplete && !Generic.Incomplete;
  Row->Remark = NodeOwnForm;
  if (Whole && SameText(*Text, Generic)) {
    Whole = FindGenericFormCause(Formatter, Node, DisplayOnly, AllowShortcuts, KindMinimums, Row);
  }
  ReleasePool(Generic.Text);
  return Whole;
}

struct PathWalk {
  const UINT8* Bytes;
  UINT64 Size;
  BOOLEAN DisplayOnly;
  BOOLEAN AllowShortcuts;
  ConversionResult* Result;
  PathTextBuffer Whole;  // the text of every path so far
  UINT64 NodeCapacity;
  UINT16* KindMinimums;  // see FindGenericFormCause
};

// A new row for the node at Offset; NULL when pool is exhausted.
NodeRow* AddRow(PathWalk* Walk, UINT64 Offset) {
  ConversionResult* Result = Walk->Result;
  void* Block = Result->Nodes;
  if (!Reserve(&Block, &Walk->NodeCapacity, Result->NodeCount, 1, sizeof(NodeRow))) {
    return NULL;
  }
  Result->Nodes = static_cast<NodeRow*>(Block);
  NodeRow* Row = &Result->Nodes[Result->NodeCount++];
  ZeroBytes(Row, sizeof(NodeRow));
  Row->Offset = Offset;
  return Row;
}

void OutOfResources(ConversionResult* Result, UINT64 Offset) {
  ErrorLine Line = {};
  Add(&Line, "out of resources converting the path at byte offset ");
  AddDecimal(&Line, Offset);
  SetError(Result, Line, Offset);
}

// Converts the path that starts at Start, appending its text to Walk->Whole and its
// nodes to the rows. Sets *PathLength to its bytes, end node included. FALSE, with the
// error set, when it is malformed.
BOOLEAN WalkOnePath(PathWalk* Walk, UINT64 Start, UINT64* PathLength) {
  ConversionResult* Result = Walk->Result;
  BOOLEAN AfterInstanceEnd = TRUE;  // no "/" before the first node or right after a ","
  UINT64 Offset = Start;
  for (;;) {
    ErrorLine Line = {};
    if (Offset == Walk->Size) {
      Add(&Line, "no end-of-path node within the ");
      AddDecimal(&Line, Walk->Size);
      Add(&Line, " bytes (the path stops at byte offset ");
      AddDecimal(&Line, Offset);
      Add(&Line, ")");
      SetError(Result, Line, Offset);
      return FALSE;
    }
    NodeRow* Row = AddRow(Walk, Offset);
    if (Row == NULL) {
      OutOfResources(Result, Offset);
      return FALSE;
    }
    if (Walk->Size - Offset < NodeHeaderLength) {
      Row->Remark = NodeHeaderPastEnd;
      Add(&Line, "node header at byte offset ");
      AddDecimal(&Line, Offset);
      Add(&Line, " runs past the end of the ");
      AddDecimal(&Line, Walk->Size);
      Add(&Line, " bytes");
      SetError(Result, Line, Offset);
      return FALSE;
    }
    const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Walk->Bytes + Offset);
    UINT64 Length = NodeLength(Node);
    Row->Type = Node->Type;
    Row->SubType = Node->SubType;
    Row->Length = Length;
    if (Length < NodeHeaderLength) {
      Row->Remark = NodeLengthBelowHeader;
      Add(&Line, "node at byte offset ");
      AddDecimal(&Line, Offset);
      Add(&Line, " has Length ");
      AddDecimal(&Line, Length);
      Add(&Line, ", below the 4-byte header");
      SetError(Result, Line, Offset);
      return FALSE;
    }
    if (Length > Walk->Size - Offset) {
      Row->Remark = NodeRunsPastEnd;
      Add(&Line, "node at byte offset ");
      AddDecimal(&Line, Offset);
      Add(&Line, " (Length ");
      AddDecimal(&Line, Length);
      Add(&Line, ") runs past the end of the ");
      AddDecimal(&Line, Walk->Size);
      Add(&Line, " bytes");
      SetError(Result, Line, Offset);
      return FALSE;
    }
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      Row->Remark = NodeEndOfPath;
      *PathLength = Offset + Length - Start;
      return TRUE;
    }
    BOOLEAN EndsInstance = Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
    PathTextBuffer NodeText = {};
    BOOLEAN Whole = FormatNode(Node, Walk->DisplayOnly, Walk->AllowShortcuts, &Walk->KindMinimums, &NodeText, Row);
    Row->Text = NodeText.Text;
    Row->TextLength = NodeText.Text != NULL ? NodeText.TextLength : 0;
    if (!Whole) {
      Add(&Line, "out of resources formatting the node at byte offset ");
      AddDecimal(&Line, Offset);
      Add(&Line, " (type 0x");
      AddHexByte(&Line, Node->Type);
      Add(&Line, ", subtype 0x");
      AddHexByte(&Line, Node->SubType);
      Add(&Line, ")");
      SetError(Result, Line, Offset);
      return FALSE;
    }
    const CHAR16* Separator = (!AfterInstanceEnd && !EndsInstance) ? u"/" : u"";
    AppendFormatted(&Walk->Whole, u"%s%s", Separator, Row->Text != NULL ? Row->Text : u"");
    if (Walk->Whole.Incomplete) {
      OutOfResources(Result, Offset);
      return FALSE;
    }
    AfterInstanceEnd = EndsInstance;
    Offset += Length;
  }
}

// ---- Text to path.

CHAR16 FoldCase(CHAR16 Character) {
  return (Character >= u'A' && Character <= u'Z') ? static_cast<CHAR16>(Character - u'A' + u'a') : Character;
}

// TRUE when the Length characters of Name are the row's name, compared exactly or, with
// IgnoreCase, with ASCII letters folded.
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

// The parser of a name: the exact name first, else the first that matches ignoring case.
NodeParser FindParser(const CHAR16* Name, UINT64 Length) {
  for (BOOLEAN IgnoreCase = FALSE;; IgnoreCase = TRUE) {
    for (const NodeParserRow* Row = NodeParserTable; Row->Name != NULL; Row++) {
      if (NameIs(Name, Length, Row->Name, IgnoreCase)) {
        return Row->Parser;
      }
    }
    if (IgnoreCase) {
      return NULL;
    }
  }
}

struct PathBuild {
  ConversionResult* Result;
  UINT64 Capacity;  // bytes allocated for Result->Bytes
};

// One node text: Length characters at character Position of the whole text.
struct NodeText {
  const CHAR16* Text;
  UINT64 Length;
  UINT64 Position;
  BOOLEAN Unbalanced;  // a ")" without its "(", or a "(" never closed
};

BOOLEAN AppendPathBytes(PathBuild* Build, const void* Bytes, UINT64 Count) {
  ConversionResult* Result = Build->Result;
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

void NodeTextError(ConversionResult* Result, const NodeText& Node, ErrorLine* Line) {
  Add(Line, " in node text ");
  AddQuoted(Line, Node.Text, Node.Length);
  Add(Line, " at character ");
  AddDecimal(Line, Node.Position);
  SetError(Result, *Line, Node.Position);
}

void PathOutOfResources(ConversionResult* Result, const NodeText& Node) {
  ErrorLine Line = {};
  Add(&Line, "out of resources building the path");
  NodeTextError(Result, Node, &Line);
}

// Appends the node of one node text, or sets the error and returns FALSE.
BOOLEAN AppendNodeOfText(PathBuild* Build, const NodeText& Node) {
  ConversionResult* Result = Build->Result;
  ErrorLine Line = {};
  if (Node.Length == 0) {
    Add(&Line, "empty node text at character ");
    AddDecimal(&Line, Node.Position);
    SetError(Result, Line, Node.Position);
    return FALSE;
  }
  if (Node.Unbalanced) {
    Add(&Line, "unbalanced parentheses");
    NodeTextError(Result, Node, &Line);
    return FALSE;
  }
  UINT64 Open = 0;
  while (Open < Node.Length && Node.Text[Open] != u'(') {
    Open++;
  }
  if (Open == Node.Length) {
    // A file path node holding the text and its terminating 0.
    if (Node.Length > FilePathMaximumCharacters) {
      Add(&Line, "file path of ");
      AddDecimal(&Line, Node.Length);
      Add(&Line, " characters is too long for one node");
      NodeTextError(Result, Node, &Line);
      return FALSE;
    }
    BOOLEAN Stored = AppendHeader(Build, MEDIA_DEVICE_PATH, 4, NodeHeaderLength + 2 * (Node.Length + 1));
    for (UINT64 Index = 0; Stored && Index < Node.Length; Index++) {
      UINT8 Unit[2] = {static_cast<UINT8>(Node.Text[Index]), static_cast<UINT8>(Node.Text[Index] >> 8)};
      Stored = AppendPathBytes(Build, Unit, 2);
    }
    UINT8 Terminator[2] = {0, 0};
    if (!Stored || !AppendPathBytes(Build, Terminator, 2)) {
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
    Add(&Line, "text after the closing parenthesis");
    NodeTextError(Result, Node, &Line);
    return FALSE;
  }
  NodeParser Parser = FindParser(Node.Text, Open);
  if (Parser == NULL) {
    Add(&Line, "unknown node name ");
    AddQuoted(&Line, Node.Text, Open);
    NodeTextError(Result, Node, &Line);
    return FALSE;
  }
  // The parser writes into its text: it gets a terminated copy of the parameters.
  UINT64 Count = Close - Open - 1;
  CHAR16* Parameters = static_cast<CHAR16*>(PoolAllocate(2 * (Count + 1)));
  if (Parameters == NULL) {
    PathOutOfResources(Result, Node);
    return FALSE;
  }
  CopyBytes(Parameters, Node.Text + Open + 1, 2 * Count);
  Parameters[Count] = 0;
  EFI_DEVICE_PATH_PROTOCOL* Built = Parser(Parameters);
  ReleasePool(Parameters);
  if (Built == NULL) {
    Add(&Line, "out of resources (or a node longer than 65535 bytes) building the node");
    NodeTextError(Result, Node, &Line);
    return FALSE;
  }
  UINT64 Length = NodeLength(Built);
  BOOLEAN Stored = Length >= NodeHeaderLength && AppendPathBytes(Build, Built, Length);
  ReleasePool(Built);
  if (Length < NodeHeaderLength) {
    Add(&Line, "the parser built a node with Length below 4");
    NodeTextError(Result, Node, &Line);
    return FALSE;
  }
  if (!Stored) {
    PathOutOfResources(Result, Node);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void ConvertPathToText(const UINT8* Bytes, UINT64 Size, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts,
                       ConversionResult* Result) {
  ZeroBytes(Result, sizeof(*Result));
  PathWalk Walk = {};
  Walk.Bytes = Bytes;
  Walk.Size = Size;
  Walk.DisplayOnly = DisplayOnly;
  Walk.AllowShortcuts = AllowShortcuts;
  Walk.Result = Result;
  // A list of paths, as a load option holds them; a Size of 0 is a list without its
  // first path and is refused by the walk.
  UINT64 Offset = 0;
  BOOLEAN Converted = TRUE;
  do {
    if (Offset != 0) {
      // As an argument: the print engine turns a line break in a format into "\r\n".
      AppendFormatted(&Walk.Whole, u"%s", u"\n");
      if (Walk.Whole.Incomplete) {
        OutOfResources(Result, Offset);
        Converted = FALSE;
        break;
      }
    }
    UINT64 PathLength = 0;
    if (!WalkOnePath(&Walk, Offset, &PathLength)) {
      Converted = FALSE;
      break;
    }
    Offset += PathLength;
  } while (Offset < Size);
  ReleasePool(Walk.KindMinimums);
  if (Converted) {
    Result->Ok = 1;
    Result->Text = Walk.Whole.Text;
    Result->TextLength = Walk.Whole.Text != NULL ? Walk.Whole.TextLength : 0;
  } else {
    Result->Ok = 0;
    ReleasePool(Walk.Whole.Text);
  }
}

void ConvertTextToPath(const CHAR16* Text, UINT64 Length, ConversionResult* Result) {
  ZeroBytes(Result, sizeof(*Result));
  PathBuild Build = {Result, 0};
  // The empty text is the empty path; anything else has at least one node text ("/"
  // alone has one empty one).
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
          return;
        }
        if (!AtEnd && Character == u',' &&
            !AppendHeader(&Build, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, NodeHeaderLength)) {
          PathOutOfResources(Result, Node);
          return;
        }
        Node = {Text + Index + 1, 0, Index + 1, FALSE};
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
  NodeText Whole = {Text, Length, 0, FALSE};
  if (!AppendHeader(&Build, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, NodeHeaderLength)) {
    PathOutOfResources(Result, Whole);
    return;
  }
  Result->Ok = 1;
}

void ReleaseConversion(ConversionResult* Result) {
  for (UINT64 Index = 0; Index < Result->NodeCount; Index++) {
    ReleasePool(Result->Nodes[Index].Text);
  }
  ReleasePool(Result->Nodes);
  ReleasePool(Result->Text);
  ReleasePool(Result->Bytes);
  ReleasePool(Result->Error);
  ZeroBytes(Result, sizeof(*Result));
}
