// Messaging storage and bus nodes: ATA, SCSI, Fibre Channel (and Ex), IEEE 1394, I2O,
// InfiniBand, logical unit, SATA, SAS Ex, NVM Express, UFS, SD and eMMC.
//
// Every kind has one fixed length. Formatters print a node shorter than that in the
// generic form (Msg(0x2,0100)) and never read past Length; bytes beyond the fixed
// fields are not shown. Parsers never reject text: a missing parameter is empty text,
// empty or non-numeric text is 0, numbers keep the low bits that fit their field, and
// a word that is not recognised is read as a number. They return NULL only when pool
// is exhausted. Hexadecimal digits print in upper case.
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/messaging_storage.h"
#include "devpath/nodes/vendor.h"

// ---- Most-significant-byte-first fields, shared with the iSCSI node ----------------

// The bytes are already in printing order, so they go out as one run of digits.
void AppendBigEndianField(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset) {
  AppendHexBytes(Buffer, NodeBytes(Node) + Offset, 8);
}

// ---- ATA ----------------------------------------------------------------------------

constexpr UINTN AtaChannelOffset = 4;
constexpr UINTN AtaDeviceOffset = 5;
constexpr UINTN AtaLunOffset = 6;

// "Ata(Primary,Master,0x0)"; with DisplayOnly only the logical unit: "Ata(0x0)". Any
// channel byte but 1 prints as Primary, any device byte but 1 as Master.
NODE_FORMATTER(FormatAtaNode) {
  if (!NodeHasLayout(Buffer, Node, AtaKind.MinimumLength)) return;
  UINT16 Lun = ReadNodeUint16(Node, AtaLunOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u"Ata(0x%x)", Lun);
    return;
  }
  const CHAR16* Channel = NodeBytes(Node)[AtaChannelOffset] == 1 ? u"Secondary" : u"Primary";
  const CHAR16* Device = NodeBytes(Node)[AtaDeviceOffset] == 1 ? u"Slave" : u"Master";
  AppendFormatted(Buffer, u"Ata(%s,%s,0x%x)", Channel, Device, Lun);
}

// "Secondary,Slave,0x3" and "1,1,3" both give channel 1, device 1, logical unit 3;
// words other than Primary/Secondary and Master/Slave are read as numbers.
NODE_PARSER(ParseAtaNode) {
  CHAR16* Cursor = Text;
  CHAR16* ChannelText = TakeParameter(&Cursor);
  CHAR16* DeviceText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(AtaKind);
  if (Node == NULL) return NULL;
  UINT8 Channel;
  if (TextIsKeyword(ChannelText, u"Primary")) {
    Channel = 0;
  } else if (TextIsKeyword(ChannelText, u"Secondary")) {
    Channel = 1;
  } else {
    Channel = static_cast<UINT8>(TextToNumber(ChannelText));
  }
  UINT8 Device;
  if (TextIsKeyword(DeviceText, u"Master")) {
    Device = 0;
  } else if (TextIsKeyword(DeviceText, u"Slave")) {
    Device = 1;
  } else {
    Device = static_cast<UINT8>(TextToNumber(DeviceText));
  }
  NodeBytes(Node)[AtaChannelOffset] = Channel;
  NodeBytes(Node)[AtaDeviceOffset] = Device;
  WriteNodeUint16(Node, AtaLunOffset, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- SCSI ---------------------------------------------------------------------------

constexpr UINTN ScsiTargetOffset = 4;
constexpr UINTN ScsiLunOffset = 6;

// "Scsi(0x1234,0xABCD)": target id, logical unit number.
NODE_FORMATTER(FormatScsiNode) {
  if (!NodeHasLayout(Buffer, Node, ScsiKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Scsi(0x%x,0x%x)", ReadNodeUint16(Node, ScsiTargetOffset),
                  ReadNodeUint16(Node, ScsiLunOffset));
}

// "target,lun" -> target id, logical unit number.
NODE_PARSER(ParseScsiNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(ScsiKind);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, ScsiTargetOffset, static_cast<UINT16>(TextToNumber(TargetText)));
  WriteNodeUint16(Node, ScsiLunOffset, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- Fibre Channel ------------------------------------------------------------------

constexpr UINTN FibreWwnOffset = 8;
constexpr UINTN FibreLunOffset = 16;

// "Fibre(0x1122334455667788,0x5)": world wide name, logical unit number.
NODE_FORMATTER(FormatFibreNode) {
  if (!NodeHasLayout(Buffer, Node, FibreKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Fibre(0x%lx,0x%lx)", ReadNodeUint64(Node, FibreWwnOffset),
                  ReadNodeUint64(Node, FibreLunOffset));
}

// "wwn,lun" -> 64-bit world wide name and logical unit number; reserved stays 0.
NODE_PARSER(ParseFibreNode) {
  CHAR16* Cursor = Text;
  CHAR16* NameText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(FibreKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, FibreWwnOffset, TextToNumber(NameText));
  WriteNodeUint64(Node, FibreLunOffset, TextToNumber(LunText));
  return Node;
}

// ---- Fibre Channel Ex ---------------------------------------------------------------

constexpr UINTN FibreExWwnOffset = 8;
constexpr UINTN FibreExLunOffset = 16;

// Both fields are stored most significant byte first, so printing the bytes in order
// shows the numbers, every leading zero included: "FibreEx(0x0000000000000005,0x...)".
NODE_FORMATTER(FormatFibreExNode) {
  if (!NodeHasLayout(Buffer, Node, FibreExKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"FibreEx(0x");
  AppendBigEndianField(Buffer, Node, FibreExWwnOffset);
  AppendFormatted(Buffer, u",0x");
  AppendBigEndianField(Buffer, Node, FibreExLunOffset);
  AppendFormatted(Buffer, u")");
}

// "0x5,0x1" -> 00 00 00 00 00 00 00 05 at offset 8, 00 .. 01 at offset 16.
NODE_PARSER(ParseFibreExNode) {
  CHAR16* Cursor = Text;
  CHAR16* NameText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(FibreExKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64BigEndian(Node, FibreExWwnOffset, TextToNumber(NameText));
  WriteNodeUint64BigEndian(Node, FibreExLunOffset, TextToNumber(LunText));
  return Node;
}

// ---- IEEE 1394 ----------------------------------------------------------------------

constexpr UINTN I1394GuidOffset = 8;

// The 64-bit GUID as sixteen zero-filled hexadecimal digits without a prefix.
NODE_FORMATTER(FormatI1394Node) {
  if (!NodeHasLayout(Buffer, Node, I1394Kind.MinimumLength)) return;
  AppendFormatted(Buffer, u"I1394(%016lx)", ReadNodeUint64(Node, I1394GuidOffset));
}

// The GUID text is always hexadecimal, with or without 0x: "10" -> 0x10.
NODE_PARSER(ParseI1394Node) {
  CHAR16* Cursor = Text;
  CHAR16* GuidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(I1394Kind);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, I1394GuidOffset, HexTextValue(GuidText));
  return Node;
}

// ---- I2O ----------------------------------------------------------------------------

constexpr UINTN I2oTargetOffset = 4;

// "I2O(0x12345678)": the target id.
NODE_FORMATTER(FormatI2oNode) {
  if (!NodeHasLayout(Buffer, Node, I2oKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"I2O(0x%x)", ReadNodeUint32(Node, I2oTargetOffset));
}

// "target id" -> 32-bit target id.
NODE_PARSER(ParseI2oNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(I2oKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, I2oTargetOffset, static_cast<UINT32>(TextToNumber(TargetText)));
  return Node;
}

// ---- InfiniBand ---------------------------------------------------------------------

constexpr UINTN InfinibandFlagsOffset = 4;
constexpr UINTN InfinibandPortGidOffset = 8;
constexpr UINTN InfinibandServiceOffset = 24;
constexpr UINTN InfinibandTargetPortOffset = 32;
constexpr UINTN InfinibandDeviceOffset = 40;

// "Infiniband(0x1,<port GID>,0x2,0x3,0x4)": flags, port GID, service, target port, device.
NODE_FORMATTER(FormatInfinibandNode) {
  if (!NodeHasLayout(Buffer, Node, InfinibandKind.MinimumLength)) return;
  EFI_GUID PortGid = ReadNodeGuid(Node, InfinibandPortGidOffset);
  AppendFormatted(Buffer, u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", ReadNodeUint32(Node, InfinibandFlagsOffset),
                  &PortGid, ReadNodeUint64(Node, InfinibandServiceOffset),
                  ReadNodeUint64(Node, InfinibandTargetPortOffset), ReadNodeUint64(Node, InfinibandDeviceOffset));
}

// "flags,gid,service,target port,device"; a malformed GID leaves the field zero.
NODE_PARSER(ParseInfinibandNode) {
  CHAR16* Cursor = Text;
  CHAR16* FlagsText = TakeParameter(&Cursor);
  CHAR16* GidText = TakeParameter(&Cursor);
  CHAR16* ServiceText = TakeParameter(&Cursor);
  CHAR16* TargetPortText = TakeParameter(&Cursor);
  CHAR16* DeviceText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(InfinibandKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, InfinibandFlagsOffset, static_cast<UINT32>(TextToNumber(FlagsText)));
  EFI_GUID PortGid;
  if (TextToGuid(GidText, &PortGid) == EFI_SUCCESS) {
    WriteNodeGuid(Node, InfinibandPortGidOffset, PortGid);
  }
  WriteNodeUint64(Node, InfinibandServiceOffset, TextToNumber(ServiceText));
  WriteNodeUint64(Node, InfinibandTargetPortOffset, TextToNumber(TargetPortText));
  WriteNodeUint64(Node, InfinibandDeviceOffset, TextToNumber(DeviceText));
  return Node;
}

// ---- Device logical unit ------------------------------------------------------------

constexpr UINTN UnitLunOffset = 4;

// "Unit(0xFF)": the logical unit number.
NODE_FORMATTER(FormatUnitNode) {
  if (!NodeHasLayout(Buffer, Node, UnitKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Unit(0x%x)", NodeBytes(Node)[UnitLunOffset]);
}

// "lun" -> 8-bit logical unit number.
NODE_PARSER(ParseUnitNode) {
  CHAR16* Cursor = Text;
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(UnitKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[UnitLunOffset] = static_cast<UINT8>(TextToNumber(LunText));
  return Node;
}

// ---- SATA ---------------------------------------------------------------------------

constexpr UINTN SataHbaPortOffset = 4;
constexpr UINTN SataMultiplierPortOffset = 6;
constexpr UINTN SataLunOffset = 8;
// The port multiplier port number when the device sits directly on the HBA port.
constexpr UINT16 SataDirectlyAttached = 0xFFFF;

// "Sata(0x1,0xFFFF,0x0)": HBA port, port multiplier port, logical unit.
NODE_FORMATTER(FormatSataNode) {
  if (!NodeHasLayout(Buffer, Node, SataKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Sata(0x%x,0x%x,0x%x)", ReadNodeUint16(Node, SataHbaPortOffset),
                  ReadNodeUint16(Node, SataMultiplierPortOffset), ReadNodeUint16(Node, SataLunOffset));
}

// "hba,pmp,lun"; an empty port multiplier port means "attached directly" (0xFFFF), so
// "0x1,,0x0" and "0x1,0xFFFF,0x0" give the same node while "0x1,0,0x0" gives 0.
NODE_PARSER(ParseSataNode) {
  CHAR16* Cursor = Text;
  CHAR16* PortText = TakeParameter(&Cursor);
  CHAR16* MultiplierText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(SataKind);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, SataHbaPortOffset, static_cast<UINT16>(TextToNumber(PortText)));
  UINT16 Multiplier =
      MultiplierText[0] == 0 ? SataDirectlyAttached : static_cast<UINT16>(TextToNumber(MultiplierText));
  WriteNodeUint16(Node, SataMultiplierPortOffset, Multiplier);
  WriteNodeUint16(Node, SataLunOffset, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- SAS Ex -------------------------------------------------------------------------

constexpr UINTN SasExAddressOffset = 4;
constexpr UINTN SasExLunOffset = 12;
constexpr UINTN SasExTopologyOffset = 20;
constexpr UINTN SasExTargetPortOffset = 22;

// "SasEx(0x<address>,0x<lun>,0x<port>,<topology>)": address and unit as sixteen digits
// each in stored (most significant first) order, then the relative target port and the
// device-and-topology word in its shared text form.
NODE_FORMATTER(FormatSasExNode) {
  if (!NodeHasLayout(Buffer, Node, SasExKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"SasEx(0x");
  AppendBigEndianField(Buffer, Node, SasExAddressOffset);
  AppendFormatted(Buffer, u",0x");
  AppendBigEndianField(Buffer, Node, SasExLunOffset);
  AppendFormatted(Buffer, u",0x%x,", ReadNodeUint16(Node, SasExTargetPortOffset));
  AppendSasTopology(Buffer, ReadNodeUint16(Node, SasExTopologyOffset));
  AppendFormatted(Buffer, u")");
}

// "address,lun,port,kind,location,connection,bay": address and unit stored most
// significant byte first; kind to bay build the device-and-topology word.
NODE_PARSER(ParseSasExNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  CHAR16* PortText = TakeParameter(&Cursor);
  CHAR16* KindText = TakeParameter(&Cursor);
  CHAR16* LocationText = TakeParameter(&Cursor);
  CHAR16* ConnectionText = TakeParameter(&Cursor);
  CHAR16* BayText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(SasExKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64BigEndian(Node, SasExAddressOffset, TextToNumber(AddressText));
  WriteNodeUint64BigEndian(Node, SasExLunOffset, TextToNumber(LunText));
  WriteNodeUint16(Node, SasExTopologyOffset, SasTopologyFromText(KindText, LocationText, ConnectionText, BayText));
  WriteNodeUint16(Node, SasExTargetPortOffset, static_cast<UINT16>(TextToNumber(PortText)));
  return Node;
}

// ---- NVM Express namespace ----------------------------------------------------------

constexpr UINTN NvmeNamespaceOffset = 4;
constexpr UINTN NvmeEuiOffset = 8;
constexpr UINTN NvmeEuiSize = 8;

// The EUI-64 prints from its last stored byte down to its first:
// bytes 08 07 06 05 04 03 02 01 at offsets 8..15 -> "01-02-03-04-05-06-07-08".
NODE_FORMATTER(FormatNvmeNode) {
  if (!NodeHasLayout(Buffer, Node, NvmeKind.MinimumLength)) return;
  const UINT8* Eui = NodeBytes(Node) + NvmeEuiOffset;
  AppendFormatted(Buffer, u"NVMe(0x%x,%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x)",
                  ReadNodeUint32(Node, NvmeNamespaceOffset), Eui[7], Eui[6], Eui[5], Eui[4], Eui[3], Eui[2], Eui[1],
                  Eui[0]);
}

// "nsid,g1-g2-...-g8": each group is hexadecimal (0x allowed), group k's low 8 bits go
// to offset 16 - k; missing groups are 0 and text after the eighth is not read.
NODE_PARSER(ParseNvmeNode) {
  CHAR16* Cursor = Text;
  CHAR16* NamespaceText = TakeParameter(&Cursor);
  CHAR16* EuiText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(NvmeKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, NvmeNamespaceOffset, static_cast<UINT32>(TextToNumber(NamespaceText)));
  CHAR16* Group = EuiText;
  for (UINTN K = 1; K <= NvmeEuiSize && Group[0] != 0; K++) {
    CHAR16* Next = Group;
    while (*Next != 0 && *Next != u'-') {
      Next++;
    }
    if (*Next == u'-') {
      *Next = 0;
      Next++;
    }
    UINT64 Value = 0;
    HexTextToU64(Group, NULL, &Value);
    NodeBytes(Node)[NvmeEuiOffset + NvmeEuiSize - K] = static_cast<UINT8>(Value);
    Group = Next;
  }
  return Node;
}

// ---- UFS ----------------------------------------------------------------------------

constexpr UINTN UfsTargetOffset = 4;
constexpr UINTN UfsLunOffset = 5;

// "UFS(0x1,0x2)": target id, logical unit number.
NODE_FORMATTER(FormatUfsNode) {
  if (!NodeHasLayout(Buffer, Node, UfsKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"UFS(0x%x,0x%x)", NodeBytes(Node)[UfsTargetOffset], NodeBytes(Node)[UfsLunOffset]);
}

// "target,lun" -> 8-bit target id and logical unit number.
NODE_PARSER(ParseUfsNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(UfsKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[UfsTargetOffset] = static_cast<UINT8>(TextToNumber(TargetText));
  NodeBytes(Node)[UfsLunOffset] = static_cast<UINT8>(TextToNumber(LunText));
  return Node;
}

// ---- SD -----------------------------------------------------------------------------

constexpr UINTN SdSlotOffset = 4;

// "SD(0x3)": the slot number.
NODE_FORMATTER(FormatSdNode) {
  if (!NodeHasLayout(Buffer, Node, SdKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"SD(0x%x)", NodeBytes(Node)[SdSlotOffset]);
}

// "slot" -> 8-bit slot number.
NODE_PARSER(ParseSdNode) {
  CHAR16* Cursor = Text;
  CHAR16* SlotText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(SdKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[SdSlotOffset] = static_cast<UINT8>(TextToNumber(SlotText));
  return Node;
}

// ---- eMMC ---------------------------------------------------------------------------

constexpr UINTN EmmcSlotOffset = 4;

// "eMMC(0x3)": the slot number.
NODE_FORMATTER(FormatEmmcNode) {
  if (!NodeHasLayout(Buffer, Node, EmmcKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"eMMC(0x%x)", NodeBytes(Node)[EmmcSlotOffset]);
}

// "slot" -> 8-bit slot number.
NODE_PARSER(ParseEmmcNode) {
  CHAR16* Cursor = Text;
  CHAR16* SlotText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(EmmcKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[EmmcSlotOffset] = static_cast<UINT8>(TextToNumber(SlotText));
  return Node;
}
