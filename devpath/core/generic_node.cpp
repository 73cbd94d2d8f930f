// The generic node: its names, its text form, the short-node fallback every formatter
// starts with, and the generic node parsers.
#include "devpath/core/generic_node.h"

#include "base/print.h"
#include "devpath/core/toolkit.h"

extern "C" const GenericTypeNameRow GenericTypeNameTable[GenericTypeNameCount + 1] = {
    {HARDWARE_DEVICE_PATH, HardwarePathName.Name},
    {ACPI_DEVICE_PATH, AcpiPathName.Name},
    {MESSAGING_DEVICE_PATH, MsgName.Name},
    {MEDIA_DEVICE_PATH, MediaPathName.Name},
    {BBS_DEVICE_PATH, BbsPathName.Name},
    {0, NULL},
};

// Looks up the generic name of a node type; NULL for a type without one.
static const CHAR16* GenericTypeName(UINT8 Type) {
  for (const GenericTypeNameRow* Row = GenericTypeNameTable; Row->Name != NULL; Row++) {
    if (Row->Type == Type) {
      return Row->Name;
    }
  }
  return NULL;
}

void AppendGenericNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  const CHAR16* Name = GenericTypeName(Node->Type);
  if (Name != NULL) {
    AppendFormatted(Buffer, u"%s(0x%x", Name, Node->SubType);
  } else {
    AppendFormatted(Buffer, u"Path(0x%x,0x%x", Node->Type, Node->SubType);
  }

  // A node shorter than its header has no data; its Length is not trusted any further.
  UINTN Length = NodeLength(Node);
  UINTN DataLength = Length > NodeHeaderLength ? Length - NodeHeaderLength : 0;
  if (DataLength != 0) {
    AppendFormatted(Buffer, u",");
    AppendHexBytes(Buffer, NodeBytes(Node) + NodeHeaderLength, DataLength);
  }
  AppendFormatted(Buffer, u")");
}

BOOLEAN NodeHasLayout(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength) {
  if (NodeLength(Node) >= MinimumLength) {
    return TRUE;
  }
  AppendGenericNode(Buffer, Node);
  return FALSE;
}

// The most data characters a generic node can carry: two per data byte, plus one odd
// character that is ignored.
constexpr UINTN GenericDataTextMaximum = 2 * (NodeMaximumLength - NodeHeaderLength) + 1;

EFI_DEVICE_PATH_PROTOCOL* ParseGenericNode(UINT8 Type, CHAR16* Text) {
  CHAR16* Cursor = Text;
  CHAR16* SubTypeText = TakeParameter(&Cursor);
  CHAR16* DataText = TakeParameter(&Cursor);

  // Measuring stops one character past the longest data text that fits, so a huge text
  // is never walked to its end.
  UINTN DataCharacters = WideLengthBounded(DataText, GenericDataTextMaximum + 1);
  if (DataCharacters > GenericDataTextMaximum) {
    return NULL;
  }
  UINTN DataLength = DataCharacters / 2;
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(Type, static_cast<UINT8>(TextToNumber(SubTypeText)), NodeHeaderLength + DataLength);
  if (Node == NULL) {
    return NULL;
  }
  // A refused conversion writes nothing, which leaves the data bytes zero.
  HexTextToBytes(DataText, 2 * DataLength, NodeBytes(Node) + NodeHeaderLength, DataLength);
  return Node;
}

// "type,subtype,data": the type keeps its low 8 bits. "300,1,FF" -> 2C 01 0500 FF.
NODE_PARSER(ParsePathNode) {
  CHAR16* Cursor = Text;
  CHAR16* TypeText = TakeParameter(&Cursor);
  return ParseGenericNode(static_cast<UINT8>(TextToNumber(TypeText)), Cursor);
}

NODE_PARSER(ParseHardwarePathNode) { return ParseGenericNode(HARDWARE_DEVICE_PATH, Text); }
NODE_PARSER(ParseAcpiPathNode) { return ParseGenericNode(ACPI_DEVICE_PATH, Text); }
NODE_PARSER(ParseMsgNode) { return ParseGenericNode(MESSAGING_DEVICE_PATH, Text); }
NODE_PARSER(ParseMediaPathNode) { return ParseGenericNode(MEDIA_DEVICE_PATH, Text); }
NODE_PARSER(ParseBbsPathNode) { return ParseGenericNode(BBS_DEVICE_PATH, Text); }
