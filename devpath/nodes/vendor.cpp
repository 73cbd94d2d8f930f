// Vendor-defined nodes (hardware, messaging and media vendor nodes) and the messaging
// vendor GUIDs with text forms of their own: terminals, UART flow control, SAS, debug port.
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/node_kinds.h"

// Layout: the header, the vendor GUID at offset 4, vendor bytes from offset 20.
#define VendorGuidOffset 4u
#define VendorDataOffset 20u
#define VendorNodeMinimumLength 20u

// UART flow control node: the flow control map behind the GUID.
#define UartFlowControlNodeLength 24u
#define UartFlowControlMapOffset 20u
#define UartFlowControlNone 0u
#define UartFlowControlHardware 1u
#define UartFlowControlXonXoff 2u

// SAS node fields behind the GUID.
#define SasNodeLength 44u
#define SasReservedOffset 20u
#define SasAddressOffset 24u
#define SasLunOffset 32u
#define SasTopologyOffset 40u
#define SasTargetPortOffset 42u

// Subtypes of the three vendor node kinds.
#define HardwareVendorSubType 4u
#define MessagingVendorSubType 10u
#define MediaVendorSubType 3u

// Messaging vendor GUIDs with a meaning of their own.
static const EFI_GUID PcAnsiGuid = {0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
static const EFI_GUID Vt100Guid = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
static const EFI_GUID Vt100PlusGuid = {0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
static const EFI_GUID VtUtf8Guid = {0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};
static const EFI_GUID UartDevicePathGuid = {0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
static const EFI_GUID SasDevicePathGuid = {0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
static const EFI_GUID DebugPortGuid = {0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

// Device-and-topology word: bits 0-3 the form, bit 4 SATA, bit 5 external, bits 6-7
// the connection, bits 8-15 the drive bay minus 1 (form 2 only).
#define SasFormMask 0x000Fu
#define SasFormNoBay 1u
#define SasFormWithBay 2u
#define SasSataBit 0x0010u
#define SasExternalBit 0x0020u
#define SasExpandedBit 0x0040u
#define SasConnectionHighBit 0x0080u

static BOOLEAN NodeGuidIs(const EFI_DEVICE_PATH_PROTOCOL* Node, const EFI_GUID& Guid) {
  return CompareBytes(NodeBytes(Node) + VendorGuidOffset, &Guid, sizeof(Guid)) == 0;
}

// ---------------------------------------------------------------------------------------
// The SAS device-and-topology word, shared with the SasEx node.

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

// ---------------------------------------------------------------------------------------
// Formatter.

// "SAS(0x5000,0x0,0x1,SATA,External,Expanded,0x2,0x0)". The caller has checked the length.
static void AppendSasNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  AppendFormatted(Buffer, u"SAS(0x%lx,0x%lx,0x%x,", ReadNodeUint64(Node, SasAddressOffset),
                  ReadNodeUint64(Node, SasLunOffset), static_cast<UINT32>(ReadNodeUint16(Node, SasTargetPortOffset)));
  AppendSasTopology(Buffer, ReadNodeUint16(Node, SasTopologyOffset));
  AppendFormatted(Buffer, u",0x%x)", ReadNodeUint32(Node, SasReservedOffset));
}

// The text form of a messaging vendor node whose GUID has one. TRUE when the GUID is one
// of them (its text, possibly none, has been appended), FALSE for any other GUID.
static BOOLEAN AppendMessagingShortcut(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (NodeGuidIs(Node, PcAnsiGuid)) {
    AppendFormatted(Buffer, u"VenPcAnsi()");
  } else if (NodeGuidIs(Node, Vt100Guid)) {
    AppendFormatted(Buffer, u"VenVt100()");
  } else if (NodeGuidIs(Node, Vt100PlusGuid)) {
    AppendFormatted(Buffer, u"VenVt100Plus()");
  } else if (NodeGuidIs(Node, VtUtf8Guid)) {
    AppendFormatted(Buffer, u"VenUtf8()");
  } else if (NodeGuidIs(Node, UartDevicePathGuid)) {
    if (!NodeHasLayout(Buffer, Node, UartFlowControlNodeLength)) return TRUE;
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
        // Both flow controls at once has no text: the node contributes nothing.
        break;
    }
  } else if (NodeGuidIs(Node, SasDevicePathGuid)) {
    if (!NodeHasLayout(Buffer, Node, SasNodeLength)) return TRUE;
    AppendSasNode(Buffer, Node);
  } else if (NodeGuidIs(Node, DebugPortGuid)) {
    AppendFormatted(Buffer, u"DebugPort()");
  } else {
    return FALSE;
  }
  return TRUE;
}

// "VenHw(GUID)", "VenMsg(GUID,0A0B)", "VenMedia(GUID)"; with AllowShortcuts, messaging
// vendor nodes with a GUID of their own print as "VenPcAnsi()", "UartFlowCtrl(None)",
// "SAS(...)" and so on. A node shorter than its layout prints in the generic form.
NODE_FORMATTER(FormatVendorNode) {
  (void)DisplayOnly;
  if (!NodeHasLayout(Buffer, Node, VendorNodeMinimumLength)) return;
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
  AppendFormatted(Buffer, u"Ven%s(%g", TypeWord, &Guid);
  UINTN DataLength = NodeLength(Node) - VendorDataOffset;
  if (DataLength != 0) {
    AppendFormatted(Buffer, u",");
    const UINT8* Data = NodeBytes(Node) + VendorDataOffset;
    for (UINTN Index = 0; Index < DataLength; Index++) {
      AppendFormatted(Buffer, u"%02x", static_cast<UINT32>(Data[Index]));
    }
  }
  AppendFormatted(Buffer, u")");
}

// ---------------------------------------------------------------------------------------
// Parsers.

// The most data characters a vendor node can carry: b = (n + 1) / 2 bytes must fit
// behind the 20-byte head.
#define VendorDataTextMaximum (2 * (NodeMaximumLength - VendorNodeMinimumLength))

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
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(Type, SubType, VendorNodeMinimumLength + DataLength);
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

NODE_PARSER(ParseVenHwNode) { return ParseVendorNode(Text, HARDWARE_DEVICE_PATH, HardwareVendorSubType); }
NODE_PARSER(ParseVenMsgNode) { return ParseVendorNode(Text, MESSAGING_DEVICE_PATH, MessagingVendorSubType); }
NODE_PARSER(ParseVenMediaNode) { return ParseVendorNode(Text, MEDIA_DEVICE_PATH, MediaVendorSubType); }

// A messaging vendor node of Length bytes with the given GUID, the rest zero.
static EFI_DEVICE_PATH_PROTOCOL* NewMessagingVendorNode(const EFI_GUID& Guid, UINT16 Length) {
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MessagingVendorSubType, Length);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, VendorGuidOffset, Guid);
  return Node;
}

// The terminal and debug-port nodes carry nothing but their GUID; their text is ignored.
NODE_PARSER(ParseVenPcAnsiNode) {
  (void)Text;
  return NewMessagingVendorNode(PcAnsiGuid, VendorNodeMinimumLength);
}
NODE_PARSER(ParseVenVt100Node) {
  (void)Text;
  return NewMessagingVendorNode(Vt100Guid, VendorNodeMinimumLength);
}
NODE_PARSER(ParseVenVt100PlusNode) {
  (void)Text;
  return NewMessagingVendorNode(Vt100PlusGuid, VendorNodeMinimumLength);
}
NODE_PARSER(ParseVenUtf8Node) {
  (void)Text;
  return NewMessagingVendorNode(VtUtf8Guid, VendorNodeMinimumLength);
}
NODE_PARSER(ParseDebugPortNode) {
  (void)Text;
  return NewMessagingVendorNode(DebugPortGuid, VendorNodeMinimumLength);
}

// "XonXoff" -> map 2, "Hardware" -> 1, anything else ("None", numbers, other case) -> 0.
NODE_PARSER(ParseUartFlowCtrlNode) {
  CHAR16* Cursor = Text;
  CHAR16* ModeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewMessagingVendorNode(UartDevicePathGuid, UartFlowControlNodeLength);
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
  EFI_DEVICE_PATH_PROTOCOL* Node = NewMessagingVendorNode(SasDevicePathGuid, SasNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, SasAddressOffset, TextToNumber(AddressText));
  WriteNodeUint64(Node, SasLunOffset, TextToNumber(LunText));
  WriteNodeUint16(Node, SasTargetPortOffset, static_cast<UINT16>(TextToNumber(PortText)));
  WriteNodeUint16(Node, SasTopologyOffset, SasTopologyFromText(KindText, LocationText, ConnectionText, BayText));
  WriteNodeUint32(Node, SasReservedOffset, static_cast<UINT32>(TextToNumber(ReservedText)));
  return Node;
}
