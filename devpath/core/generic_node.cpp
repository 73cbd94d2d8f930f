// The generic node parsers: any type and subtype, with the data bytes as hexadecimal text.
#include "base/print.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/node_kinds.h"

// The most data characters a generic node can carry: two per data byte, plus one odd
// character that is ignored.
#define GenericDataTextMaximum (2 * (NodeMaximumLength - NodeHeaderLength) + 1)

// Builds a generic node of the given type from "subtype,data".
// The subtype keeps its low 8 bits; the data text gives one byte per pair of hexadecimal
// digits (either case, no prefix), and an odd last character is ignored. Data with any
// character that is not a hexadecimal digit leaves the data bytes zero but keeps the
// length. Returns NULL when pool is exhausted, or when the data text is so long that the
// node would not fit the 16-bit Length (nothing is allocated then).
// Example: type 1, "7,0A0b0C" -> 01 07 0700 0A0B0C.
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
  HexTextToBytes(DataText, 2 * DataLength, reinterpret_cast<UINT8*>(Node) + NodeHeaderLength, DataLength);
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
