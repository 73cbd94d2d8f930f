// Vendor-defined nodes (hardware, messaging and media vendor nodes) and the messaging
// vendor GUIDs with text forms of their own: terminals, debug port, UART flow control, SAS.
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/vendor.h"

// ---- The vendor layout, shared by every kind in this file ---------------------------

// The header, the vendor GUID, then vendor bytes.
constexpr UINTN VendorGuidOffset = 4;
constexpr UINTN VendorDataOffset = 20;

static BOOLEAN NodeGuidIs(const EFI_DEVICE_PATH_PROTOCOL* Node, const EFI_GUID& Guid) {
  return CompareBytes(NodeBytes(Node) + VendorGuidOffset, &Guid, sizeof(Guid)) == 0;
}

// A messaging vendor node of Length bytes with the given GUID, the rest zero.
static EFI_DEVICE_PATH_PROTOCOL* NewMessagingVendorNode(const EFI_GUID& Guid, UINT16 Length) {
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MessagingVendorKind.Type, MessagingVendorKind.SubType, Length);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, VendorGuidOffset, Guid);
  return Node;
}

// ---- The SAS device-and-topology word, shared with the SasEx node -------------------

// Bits 0-3 the form, bit 4 SATA, bit 5 external, bits 6-7 the connection, bits 8-15 the
// drive bay minus 1 (form 2 only).
constexpr UINT32 SasFormMask = 0x000F;
constexpr UINT32 SasFormNoBay = 1;
constexpr UINT32 SasFormWithBay = 2;
constexpr UINT32 SasSataBit = 0x0010;
constexpr UINT32 SasExternalBit = 0x0020;
constexpr UINT32 SasExpandedBit = 0x0040;
constexpr UINT32 SasConnectionHighBit = 0x0080;

void AppendSasTopology(PathTextBuffer* Buffer, UINT16 Topology) {
  UINT32 Word = Topology;
  if ((Word & (SasFormMask | SasConnectionHighBit)) == 0) {
    // No topology: the device kind, location and bay bits carry nothing then.
    AppendFormatted(Buffer, u"NoTopology,0,0,0");
    return;
  }
  if ((Word & SasFormMask) > SasFormWithBay || (Word & SasConnectionHighBit) != 0) {
    // Forms and connections that have no words are shown as the whole number.
    AppendFormatted(Buffer, u"0x%x,0,0,0", Word);
    return;
  }
  AppendFormatted(Buffer, u"%s,%s,%s", (Word & SasSataBit) ? u"SATA" : u"SAS",
                  (Word & SasExternalBit) ? u"External" : u"Internal",
                  (Word & SasExpandedBit) ? u"Expanded" : u"Direct");
  if ((Word & SasFormMask) == SasFormNoBay) {
    AppendFormatted(Buffer, u",0");
  } else {
    AppendFormatted(Buffer, u",0x%x", (Word >> 8) + 1);
  }
}

UINT16 SasTopologyFromText(const CHAR16* DeviceKind, const CHAR16* Location, const CHAR16* Connection,
                           const CHAR16* DriveBay) {
  if (TextIsKeyword(DeviceKind, u"NoTopology")) {
    return 0;
  }
  BOOLEAN Sata = TextIsKeyword(DeviceKind, u"SATA");
  if (!Sata && !TextIsKeyword(DeviceKind, u"SAS")) {
    return static_cast<UINT16>(TextToNumber(DeviceKind));
  }
  UINT64 Bay = TextToNumber(DriveBay);
  UINT32 Word;
  if (static_cast<UINT16>(Bay) == 0) {
    Word = SasFormNoBay;
  } else {
    // The word keeps the bay minus 1 in its high byte, so bays above 256 wrap.
    Word = static_cast<UINT32>(((Bay - 1) << 8) | SasFormWithBay);
  }
  if (Sata) {
    Word |= SasSataBit;
  }
  UINT64 External;
  if (TextIsKeyword(Location, u"External")) {
    External = 1;
  } else if (TextIsKeyword(Location, u"Internal")) {
    External = 0;
  } else {
    External = TextToNumber(Location) & 1;
  }
  Word |= static_cast<UINT32>(External << 5);
  UINT64 Expanded;
  if (TextIsKeyword(Connection, u"Expanded")) {
    Expanded = 1;
  } else if (TextIsKeyword(Connection, u"Direct")) {
    Expanded = 0;
  } else {
    Expanded = TextToNumber(Connection) & 3;
  }
  Word |= static_cast<UINT32>(Expanded << 6);
  return static_cast<UINT16>(Word);
}

// ---- Terminals and debug port: a GUID and nothing else ------------------------------

constexpr EFI_GUID PcAnsiGuid = {0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID Vt100Guid = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID Vt100PlusGuid = {0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
constexpr EFI_GUID VtUtf8Guid = {0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};
constexpr EFI_GUID DebugPortGuid = {0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

struct GuidOnlyShortcut {
  const EFI_GUID* Guid;
  const CHAR16* Text;
};

static const GuidOnlyShortcut GuidOnlyShortcuts[] = {
    {&PcAnsiGuid, u"VenPcAnsi()"},
    {&Vt100Guid, u"VenVt100()"},
    {&Vt100PlusGuid, u"VenVt100Plus()"},
    {&VtUtf8Guid, u"VenUtf8()"},
    {&DebugPortGuid, u"DebugPort()"},
};

// Appends "VenPcAnsi()", "VenVt100()", "VenVt100Plus()", "VenUtf8()" or "DebugPort()"
// when the node has one of their GUIDs (TRUE); FALSE, appending nothing, otherwise.
// Bytes behind the GUID are not shown.
static BOOLEAN AppendGuidOnlyShortcut(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  for (const GuidOnlyShortcut& Shortcut : GuidOnlyShortcuts) {
    if (NodeGuidIs(Node, *Shortcut.Guid)) {
      AppendFormatted(Buffer, Shortcut.Text);
      return TRUE;
    }
  }
  return FALSE;
}

// The parameter text is ignored: the node is the 20-byte head with the GUID.
NODE_PARSER(ParseVenPcAnsiNode) { return NewMessagingVendorNode(PcAnsiGuid, VendorMinimumLength); }
NODE_PARSER(ParseVenVt100Node) { return NewMessagingVendorNode(Vt100Guid, VendorMinimumLength); }
NODE_PARSER(ParseVenVt100PlusNode) { return NewMessagingVendorNode(Vt100PlusGuid, VendorMinimumLength); }
NODE_PARSER(ParseVenUtf8Node) { return NewMessagingVendorNode(VtUtf8Guid, VendorMinimumLength); }
NODE_PARSER(ParseDebugPortNode) { return NewMessagingVendorNode(DebugPortGuid, VendorMinimumLength); }

// ---- UART flow control --------------------------------------------------------------

constexpr EFI_GUID UartFlowControlGuid = {0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
constexpr UINTN UartFlowControlMapOffset = 20;
constexpr UINT32 UartFlowControlNone = 0;
constexpr UINT32 UartFlowControlHardware = 1;
constexpr UINT32 UartFlowControlXonXoff = 2;

// "UartFlowCtrl(None)", "(Hardware)" or "(XonXoff)" by the low 2 bits of the map; both
// bits at once have no text and the node contributes nothing. The caller has checked
// the GUID; a node shorter than 24 bytes prints in the generic form.
static void AppendUartFlowControl(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (!NodeHasLayout(Buffer, Node, UartFlowControlLength)) return;
  switch (ReadNodeUint32(Node, UartFlowControlMapOffset) & 3) {
    case UartFlowControlNone:
      AppendFormatted(Buffer, u"UartFlowCtrl(%s)", u"None");
      break;
    case UartFlowControlHardware:
      AppendFormatted(Buffer, u"UartFlowCtrl(%s)", u"Hardware");
      break;
    case UartFlowControlXonXoff:
      AppendFormatted(Buffer, u"UartFlowCtrl(%s)", u"XonXoff");
      break;
    default:
      break;
  }
}

// "XonXoff" -> map 2, "Hardware" -> 1, anything else ("None", numbers, other case) -> 0.
NODE_PARSER(ParseUartFlowCtrlNode) {
  CHAR16* Cursor = Text;
  CHAR16* ModeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewMessagingVendorNode(UartFlowControlGuid, UartFlowControlLength);
  if (Node == NULL) return NULL;
  UINT32 Map = UartFlowControlNone;
  if (TextIsKeyword(ModeText, u"XonXoff")) {
    Map = UartFlowControlXonXoff;
  } else if (TextIsKeyword(ModeText, u"Hardware")) {
    Map = UartFlowControlHardware;
  }
  WriteNodeUint32(Node, UartFlowControlMapOffset, Map);
  return Node;
}

// ---- SAS ----------------------------------------------------------------------------

constexpr EFI_GUID SasGuid = {0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
constexpr UINTN SasReservedOffset = 20;
constexpr UINTN SasAddressOffset = 24;
constexpr UINTN SasLunOffset = 32;
constexpr UINTN SasTopologyOffset = 40;
constexpr UINTN SasTargetPortOffset = 42;

// "SAS(0x5000,0x0,0x1,SATA,External,Expanded,0x2,0x0)": address, logical unit, relative
// target port, the device-and-topology word, reserved. The caller has checked the GUID;
// a node shorter than 44 bytes prints in the generic form.
static void AppendSasNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (!NodeHasLayout(Buffer, Node, SasLength)) return;
  AppendFormatted(Buffer, u"SAS(0x%lx,0x%lx,0x%x,", ReadNodeUint64(Node, SasAddressOffset),
                  ReadNodeUint64(Node, SasLunOffset), ReadNodeUint16(Node, SasTargetPortOffset));
  AppendSasTopology(Buffer, ReadNodeUint16(Node, SasTopologyOffset));
  AppendFormatted(Buffer, u",0x%x)", ReadNodeUint32(Node, SasReservedOffset));
}

// "address,lun,port,kind,location,connection,bay,reserved" -> the 44-byte SAS node.
// "0x5000,0,1,SATA,External,Expanded,2,0" -> topology word 0x0172.
NODE_PARSER(ParseSasNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  CHAR16* PortText = TakeParameter(&Cursor);
  CHAR16* KindText = TakeParameter(&Cursor);
  CHAR16* LocationText = TakeParameter(&Cursor);
  CHAR16* ConnectionText = TakeParameter(&Cursor);
  CHAR16* BayText = TakeParameter(&Cursor);
  CHAR16* ReservedText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewMessagingVendorNode(SasGuid, SasLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, SasAddressOffset, TextToNumber(AddressText));
  WriteNodeUint64(Node, SasLunOffset, TextToNumber(LunText));
  WriteNodeUint16(Node, SasTargetPortOffset, static_cast<UINT16>(TextToNumber(PortText)));
  WriteNodeUint16(Node, SasTopologyOffset, SasTopologyFromText(KindText, LocationText, ConnectionText, BayText));
  WriteNodeUint32(Node, SasReservedOffset, static_cast<UINT32>(TextToNumber(ReservedText)));
  return Node;
}

// ---- Hardware, messaging and media vendor nodes -------------------------------------

// The most data characters a vendor node can carry: b = (n + 1) / 2 bytes must fit
// behind the 20-byte head.
constexpr UINTN VendorDataTextMaximum = 2 * (NodeMaximumLength - VendorMinimumLength);

// The text form of a messaging vendor node whose GUID has one. TRUE when the GUID is one
// of them (its text, possibly none, has been appended), FALSE for any other GUID.
static BOOLEAN AppendMessagingShortcut(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (AppendGuidOnlyShortcut(Buffer, Node)) return TRUE;
  if (NodeGuidIs(Node, UartFlowControlGuid)) {
    AppendUartFlowControl(Buffer, Node);
    return TRUE;
  }
  if (NodeGuidIs(Node, SasGuid)) {
    AppendSasNode(Buffer, Node);
    return TRUE;
  }
  return FALSE;
}

// Vendor bytes up to this many go out in the same append as the rest of the text.
constexpr UINTN VendorShortDataBytes = 96;

// "VenHw(GUID)", "VenMsg(GUID,0A0B)", "VenMedia(GUID)"; with AllowShortcuts, messaging
// vendor nodes with a GUID of their own print as "VenPcAnsi()", "UartFlowCtrl(None)",
// "SAS(...)" and so on. A node shorter than its layout prints in the generic form.
NODE_FORMATTER(FormatVendorNode) {
  if (!NodeHasLayout(Buffer, Node, VendorMinimumLength)) return;
  const CHAR16* TypeWord;
  switch (Node->Type) {
    case HARDWARE_DEVICE_PATH:
      TypeWord = u"Hw";
      break;
    case MESSAGING_DEVICE_PATH:
      TypeWord = u"Msg";
      break;
    case MEDIA_DEVICE_PATH:
      TypeWord = u"Media";
      break;
    default:
      // Not a vendor node kind at all: show its bytes.
      AppendGenericNode(Buffer, Node);
      return;
  }
  if (Node->Type == MESSAGING_DEVICE_PATH && AllowShortcuts && AppendMessagingShortcut(Buffer, Node)) {
    return;
  }
  EFI_GUID Guid = ReadNodeGuid(Node, VendorGuidOffset);
  UINTN DataLength = NodeLength(Node) - VendorDataOffset;
  const UINT8* Data = NodeBytes(Node) + VendorDataOffset;
  if (DataLength > VendorShortDataBytes) {
    AppendFormatted(Buffer, u"Ven%s(%g,", TypeWord, &Guid);
    AppendHexBytes(Buffer, Data, DataLength);
    AppendFormatted(Buffer, u")");
    return;
  }
  // The usual node, with a few vendor bytes or none: its whole text in one append.
  CHAR16 Digits[2 * VendorShortDataBytes + 1];
  *WriteHexDigits(Digits, Data, DataLength) = 0;
  AppendFormatted(Buffer, DataLength == 0 ? u"Ven%s(%g)" : u"Ven%s(%g,%s)", TypeWord, &Guid, Digits);
}

// Builds a vendor node of the given type and subtype from "GUID,data". A GUID text that
// is not well formed leaves the GUID zero. The data text gives (n + 1) / 2 bytes for n
// characters; an odd count or any character that is not a hexadecimal digit leaves them
// all zero. NULL when pool is exhausted, or when the data would make the node longer
// than 65535 bytes (nothing is allocated then).
// Example: "G,0a0B" -> 22-byte node with vendor bytes 0A 0B.
static EFI_DEVICE_PATH_PROTOCOL* ParseVendorNode(CHAR16* Text, UINT8 Type, UINT8 SubType) {
  CHAR16* Cursor = Text;
  CHAR16* GuidText = TakeParameter(&Cursor);
  CHAR16* DataText = TakeParameter(&Cursor);
  // Measuring stops one character past the longest data text that fits.
  UINTN DataCharacters = WideLengthBounded(DataText, VendorDataTextMaximum + 1);
  UINTN DataLength = (DataCharacters + 1) / 2;
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(Type, SubType, VendorMinimumLength + DataLength);
  if (Node == NULL) return NULL;
  EFI_GUID Guid;
  if (TextToGuid(GuidText, &Guid) == EFI_SUCCESS) {
    WriteNodeGuid(Node, VendorGuidOffset, Guid);
  }
  // For an odd count the last digit asked for is the terminator, so the conversion is
  // refused and the bytes stay zero.
  HexTextToBytes(DataText, 2 * DataLength, NodeBytes(Node) + VendorDataOffset, DataLength);
  return Node;
}

NODE_PARSER(ParseVenHwNode) { return ParseVendorNode(Text, HARDWARE_DEVICE_PATH, HardwareVendorKind.SubType); }
NODE_PARSER(ParseVenMsgNode) { return ParseVendorNode(Text, MESSAGING_DEVICE_PATH, MessagingVendorKind.SubType); }
NODE_PARSER(ParseVenMediaNode) { return ParseVendorNode(Text, MEDIA_DEVICE_PATH, MediaVendorKind.SubType); }
