// Whole-path conversion: walking node bytes into text and splitting text into nodes.
#include "host/pathtext/path_text.h"

#include "devpath/core/generic_node.h"
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "host/common/hex_text.h"
#include "host/firmware/simulated_firmware.h"

namespace {

// The longest file path text one node holds: 4 + 2 * (m + 1) <= 65535.
constexpr size_t FilePathMaximumCharacters = (NodeMaximumLength - NodeHeaderLength) / 2 - 1;

void ReleasePool(void* Block) {
  if (Block != nullptr) {
    SimulatedFirmware::Instance().BootServices()->FreePool(Block);
  }
}

char16_t FoldCase(char16_t Character) {
  return (Character >= u'A' && Character <= u'Z') ? static_cast<char16_t>(Character - u'A' + u'a') : Character;
}

bool NamesEqualIgnoringCase(const std::u16string& Name, const CHAR16* RowName) {
  size_t Index = 0;
  for (; Index < Name.size() && RowName[Index] != 0; Index++) {
    if (FoldCase(Name[Index]) != FoldCase(RowName[Index])) {
      return false;
    }
  }
  return Index == Name.size() && RowName[Index] == 0;
}

// The parser of a name: the exact name first, else the name that matches ignoring case.
NodeParser FindParser(const PathTextTables& Tables, const std::u16string& Name) {
  if (NodeParser Exact = FindNodeParser(Tables.Parsers, Name)) {
    return Exact;
  }
  for (const NodeParserRow* Row = Tables.Parsers; Row->Name != nullptr; Row++) {
    if (NamesEqualIgnoringCase(Name, Row->Name)) {
      return Row->Parser;
    }
  }
  return nullptr;
}

// Node text in an error message, shown as ASCII with anything else as "?", and cut
// short so one line stays one line.
std::string Quote(const std::u16string& Text) {
  constexpr size_t Shown = 80;
  std::string Out = "\"";
  for (size_t Index = 0; Index < Text.size() && Index < Shown; Index++) {
    char16_t Character = Text[Index];
    Out += (Character >= 0x20 && Character < 0x7F) ? static_cast<char>(Character) : '?';
  }
  if (Text.size() > Shown) Out += "...";
  return Out + "\"";
}

struct NodeText {
  std::u16string Text;
  size_t Position = 0;      // character position of the node text in the whole text
  bool Unbalanced = false;  // a ")" without its "(", or a "(" never closed
  bool EndsInstance = false;  // the node text was followed by ","
};

// Splits at "/" and "," outside parentheses.
std::vector<NodeText> SplitNodeTexts(const std::u16string& Text, size_t Start) {
  std::vector<NodeText> Nodes;
  NodeText Current;
  Current.Position = Start;
  int Depth = 0;
  for (size_t Index = Start; Index < Text.size(); Index++) {
    char16_t Character = Text[Index];
    if (Depth == 0 && (Character == u'/' || Character == u',')) {
      Current.EndsInstance = Character == u',';
      Nodes.push_back(Current);
      Current = NodeText();
      Current.Position = Index + 1;
      continue;
    }
    if (Character == u'(') {
      Depth++;
    } else if (Character == u')') {
      if (Depth == 0) {
        Current.Unbalanced = true;
      } else {
        Depth--;
      }
    }
    Current.Text.push_back(Character);
  }
  if (Depth != 0) Current.Unbalanced = true;
  Nodes.push_back(Current);
  return Nodes;
}

void AppendBytes(std::vector<uint8_t>* Path, const void* Bytes, size_t Count) {
  const uint8_t* First = static_cast<const uint8_t*>(Bytes);
  Path->insert(Path->end(), First, First + Count);
}

void AppendHeader(std::vector<uint8_t>* Path, uint8_t Type, uint8_t SubType, size_t Length) {
  uint8_t Header[4] = {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  AppendBytes(Path, Header, sizeof(Header));
}

TextToPathResult TextError(EFI_STATUS Status, const NodeText& Node, const std::string& What) {
  TextToPathResult Result;
  Result.Status = Status;
  Result.Error = What + " in node text " + Quote(Node.Text) + " at character " + std::to_string(Node.Position);
  return Result;
}

// Appends one node text's node to Path, or returns the error.
bool AppendNodeOfText(const PathTextTables& Tables, const NodeText& Node, std::vector<uint8_t>* Path,
                      TextToPathResult* Error) {
  const std::u16string& Text = Node.Text;
  if (Text.empty()) {
    TextToPathResult Result;
    Result.Status = EFI_INVALID_PARAMETER;
    Result.Error = "empty node text at character " + std::to_string(Node.Position);
    *Error = Result;
    return false;
  }
  if (Node.Unbalanced) {
    *Error = TextError(EFI_INVALID_PARAMETER, Node, "unbalanced parentheses");
    return false;
  }
  size_t Open = Text.find(u'(');
  if (Open == std::u16string::npos) {
    // A file path node holding the text and its terminating 0.
    if (Text.size() > FilePathMaximumCharacters) {
      *Error = TextError(EFI_INVALID_PARAMETER, Node,
                         "file path of " + std::to_string(Text.size()) + " characters is too long for one node");
      return false;
    }
    AppendHeader(Path, MEDIA_DEVICE_PATH, 4, NodeHeaderLength + 2 * (Text.size() + 1));
    for (char16_t Character : Text) {
      uint8_t Unit[2] = {static_cast<uint8_t>(Character), static_cast<uint8_t>(Character >> 8)};
      AppendBytes(Path, Unit, 2);
    }
    uint8_t Terminator[2] = {0, 0};
    AppendBytes(Path, Terminator, 2);
    return true;
  }
  // The "(" after the name must close at the last character.
  int Depth = 0;
  size_t Close = std::u16string::npos;
  for (size_t Index = Open; Index < Text.size(); Index++) {
    if (Text[Index] == u'(') Depth++;
    if (Text[Index] == u')' && --Depth == 0) {
      Close = Index;
      break;
    }
  }
  if (Close != Text.size() - 1) {
    *Error = TextError(EFI_INVALID_PARAMETER, Node, "text after the closing parenthesis");
    return false;
  }
  std::u16string Name = Text.substr(0, Open);
  NodeParser Parser = FindParser(Tables, Name);
  if (Parser == nullptr) {
    *Error = TextError(EFI_INVALID_PARAMETER, Node, "unknown node name " + Quote(Name));
    return false;
  }
  std::vector<CHAR16> Parameters(Text.begin() + static_cast<std::ptrdiff_t>(Open) + 1,
                                 Text.begin() + static_cast<std::ptrdiff_t>(Close));
  Parameters.push_back(0);
  EFI_DEVICE_PATH_PROTOCOL* Built = Parser(Parameters.data());
  if (Built == nullptr) {
    *Error = TextError(EFI_OUT_OF_RESOURCES, Node,
                       "out of resources (or a node longer than 65535 bytes) building the node");
    return false;
  }
  size_t Length = NodeLength(Built);
  if (Length < NodeHeaderLength) {
    ReleasePool(Built);
    *Error = TextError(EFI_INVALID_PARAMETER, Node, "the parser built a node with Length below 4");
    return false;
  }
  AppendBytes(Path, Built, Length);
  ReleasePool(Built);
  return true;
}

}  // namespace

PathTextTables LinkedPathTextTables() { return {NodeFormatterTable, NodeParserTable, GenericTypeNameTable}; }

NodeFormatter FindNodeFormatter(const NodeFormatterRow* Formatters, uint8_t Type, uint8_t SubType) {
  for (const NodeFormatterRow* Row = Formatters; Row->Formatter != nullptr; Row++) {
    if (Row->Type == Type && Row->SubType == SubType) {
      return Row->Formatter;
    }
  }
  return nullptr;
}

NodeParser FindNodeParser(const NodeParserRow* Parsers, std::u16string_view Name) {
  for (const NodeParserRow* Row = Parsers; Row->Name != nullptr; Row++) {
    if (Name == Row->Name) {
      return Row->Parser;
    }
  }
  return nullptr;
}

bool FormatNodeText(NodeFormatter Formatter, const EFI_DEVICE_PATH_PROTOCOL* Node, bool DisplayOnly,
                   bool AllowShortcuts, std::u16string* Text) {
  // A formatter has no failure of its own and does not look at what its appends
  // return: a piece left out for want of pool marks the buffer Incomplete instead.
  PathTextBuffer Buffer = {};
  if (Formatter != nullptr) {
    Formatter(&Buffer, Node, DisplayOnly ? TRUE : FALSE, AllowShortcuts ? TRUE : FALSE);
  } else {
    AppendGenericNode(&Buffer, Node);
  }
  // Only what the buffer's own invariants vouch for is read from it.
  if (Buffer.Text != nullptr && Buffer.CapacityBytes >= 2 * Buffer.TextLength + 2) {
    Text->assign(reinterpret_cast<const char16_t*>(Buffer.Text), Buffer.TextLength);
  } else {
    Text->clear();
  }
  ReleasePool(Buffer.Text);
  return Buffer.Incomplete == FALSE;
}

std::string MalformedNodeAt(const uint8_t* Bytes, size_t Size, size_t Offset) {
  if (Offset == Size) {
    return "no end-of-path node within the " + std::to_string(Size) + " bytes (the path stops at byte offset " +
           std::to_string(Offset) + ")";
  }
  if (Size - Offset < NodeHeaderLength) {
    return "node header at byte offset " + std::to_string(Offset) + " runs past the end of the " +
           std::to_string(Size) + " bytes";
  }
  size_t Length = NodeLength(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes + Offset));
  if (Length < NodeHeaderLength) {
    return "node at byte offset " + std::to_string(Offset) + " has Length " + std::to_string(Length) +
           ", below the 4-byte header";
  }
  if (Length > Size - Offset) {
    return "node at byte offset " + std::to_string(Offset) + " (Length " + std::to_string(Length) +
           ") runs past the end of the " + std::to_string(Size) + " bytes";
  }
  return "";
}

namespace {

// The whole text of one path, built in one PathTextBuffer: each node's formatter and
// each "/" append to it, so a path costs a few pool blocks (the buffer's growths)
// rather than one per node. Released on every way out.
class PathTextBuilder {
 public:
  ~PathTextBuilder() { ReleasePool(Buffer_.Text); }
  PathTextBuilder() = default;
  PathTextBuilder(const PathTextBuilder&) = delete;
  PathTextBuilder& operator=(const PathTextBuilder&) = delete;

  void AppendSeparator() { AppendFormatted(&Buffer_, u"/"); }

  // The node's own text (its formatter's, or the generic form when it has none). False
  // when a piece of the text so far was left out for want of pool.
  bool AppendNode(NodeFormatter Formatter, const EFI_DEVICE_PATH_PROTOCOL* Node, bool DisplayOnly,
                  bool AllowShortcuts) {
    if (Formatter != nullptr) {
      Formatter(&Buffer_, Node, DisplayOnly ? TRUE : FALSE, AllowShortcuts ? TRUE : FALSE);
    } else {
      AppendGenericNode(&Buffer_, Node);
    }
    return Buffer_.Incomplete == FALSE;
  }

  // The text, read only as far as the buffer's own invariants vouch for it.
  std::u16string Text() const {
    if (Buffer_.Text != nullptr && Buffer_.CapacityBytes >= 2 * Buffer_.TextLength + 2) {
      return std::u16string(reinterpret_cast<const char16_t*>(Buffer_.Text), Buffer_.TextLength);
    }
    return std::u16string();
  }

 private:
  PathTextBuffer Buffer_ = {};
};

// The path that starts at byte Start of the Size bytes; offsets in errors count from
// Bytes, and PathLength from Start.
PathToTextResult PathAtToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, size_t Start,
                              bool DisplayOnly, bool AllowShortcuts) {
  PathToTextResult Result;
  PathTextBuilder Text;
  bool AfterInstanceEnd = true;  // no "/" before the first node or right after a ","
  size_t Offset = Start;
  for (;;) {
    Result.Error = MalformedNodeAt(Bytes, Size, Offset);
    if (!Result.Error.empty()) {
      return Result;
    }
    const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes + Offset);
    size_t Length = NodeLength(Node);
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      Result.Ok = true;
      Result.Text = Text.Text();
      Result.PathLength = Offset + Length - Start;
      return Result;
    }
    bool EndsInstance = Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
    if (!AfterInstanceEnd && !EndsInstance) {
      Text.AppendSeparator();
    }
    if (!Text.AppendNode(FindNodeFormatter(Tables.Formatters, Node->Type, Node->SubType), Node, DisplayOnly,
                         AllowShortcuts)) {
      Result.Error = "out of resources formatting the node at byte offset " + std::to_string(Offset) + " (type 0x" +
                     HexOfBytes({Node->Type}) + ", subtype 0x" + HexOfBytes({Node->SubType}) + ")";
      return Result;
    }
    AfterInstanceEnd = EndsInstance;
    Offset += Length;
  }
}

}  // namespace

PathToTextResult DevicePathToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                  bool AllowShortcuts) {
  return PathAtToText(Tables, Bytes, Size, 0, DisplayOnly, AllowShortcuts);
}

PathListToTextResult DevicePathListToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size,
                                          bool DisplayOnly, bool AllowShortcuts) {
  PathListToTextResult Result;
  size_t Offset = 0;
  do {
    PathToTextResult Path = PathAtToText(Tables, Bytes, Size, Offset, DisplayOnly, AllowShortcuts);
    if (!Path.Ok) {
      Result.Texts.clear();
      Result.Error = Path.Error;
      return Result;
    }
    Result.Texts.push_back(Path.Text);
    Offset += Path.PathLength;
  } while (Offset < Size);
  Result.Ok = true;
  return Result;
}

TextToPathResult TextToDevicePath(const PathTextTables& Tables, const std::u16string& Text) {
  TextToPathResult Result;
  std::vector<uint8_t> Path;
  // The empty text is the empty path; anything else has at least one node text ("/"
  // alone has one empty one).
  if (!Text.empty()) {
    size_t Start = Text[0] == u'/' ? 1 : 0;
    for (const NodeText& Node : SplitNodeTexts(Text, Start)) {
      if (!AppendNodeOfText(Tables, Node, &Path, &Result)) {
        return Result;
      }
      if (Node.EndsInstance) {
        AppendHeader(&Path, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, NodeHeaderLength);
      }
    }
  }
  AppendHeader(&Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, NodeHeaderLength);
  Result.Ok = true;
  Result.Status = EFI_SUCCESS;
  Result.Path = std::move(Path);
  return Result;
}
