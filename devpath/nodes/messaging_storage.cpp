// Messaging storage and bus nodes: ATA, SCSI, Fibre Channel (and Ex), IEEE 1394, I2O,
// InfiniBand, logical unit, SATA, SAS Ex, NVM Express, UFS, SD and eMMC.
//
// Every kind has one fixed length. Formatters print a node shorter than that in the
// generic form (Msg(0x2,0100)) and never read past Length; bytes beyond the fixed
// fields are not shown. Parsers never reject text: a missing parameter is empty text,
// empty or non-numeric text is 0, numbers keep the low bits that fit their field, and
// a word that is not recognised is read as a number. They return NULL only when pool
// is exhausted. Hexadecimal digits print in upper case.
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/node_kinds.h"
#include "platform/uefi.h"

namespace {

// Subtypes and fixed lengths of the messaging nodes in this file.
enum : UINT8 {
  AtaSubType = 1,
  ScsiSubType = 2,
  FibreSubType = 3,
  I1394SubType = 4,
  I2oSubType = 6,
  InfinibandSubType = 9,
  UnitSubType = 17,
  SataSubType = 18,
  FibreExSubType = 21,
  SasExSubType = 22,
  NvmeSubType = 23,
  UfsSubType = 25,
  SdSubType = 26,
  EmmcSubType = 29,
};

enum : UINT16 {
  AtaLength = 8,
  ScsiLength = 8,
  FibreLength = 24,
  I1394Length = 16,
  I2oLength = 8,
  InfinibandLength = 48,
  UnitLength = 5,
  SataLength = 10,
  FibreExLength = 24,
  SasExLength = 24,
  NvmeLength = 16,
  UfsLength = 6,
  SdLength = 5,
  EmmcLength = 5,
};

// Sata's port multiplier port number when the device sits directly on the HBA port.
constexpr UINT16 SataDirectlyAttached = 0xFFFF;

// A node of one of this file's kinds, NULL when pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL* NewStorageNode(UINT8 SubType, UINT16 Length) {
  return NewPathNode(MESSAGING_DEVICE_PATH, SubType, Length);
}

}  // namespace

void AppendBigEndianField(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset) {
  const UINT8* Bytes = NodeBytes(Node) + Offset;
  AppendFormatted(Buffer, u"%02x%02x%02x%02x%02x%02x%02x%02x", Bytes[0], Bytes[1], Bytes[2], Bytes[3], Bytes[4],
                  Bytes[5], Bytes[6], Bytes[7]);
}

// ---- ATA ----------------------------------------------------------------------------

// "Ata(Primary,Master,0x0)"; with DisplayOnly only the logical unit: "Ata(0x0)". Any
// channel byte but 1 prints as Primary, any device byte but 1 as Master.
NODE_FORMATTER(FormatAtaNode) {
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, AtaLength)) return;
  UINT16 Lun = ReadNodeUint16(Node, 6);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u"Ata(0x%x)", Lun);
    return;
  }
  const CHAR16* Channel = NodeBytes(Node)[4] == 1 ? u"Secondary" : u"Primary";
  const CHAR16* Device = NodeBytes(Node)[5] == 1 ? u"Slave" : u"Master";
  AppendFormatted(Buffer, u"Ata(%s,%s,0x%x)", Channel, Device, Lun);
}

// "Secondary,Slave,0x3" and "1,1,3" both give channel 1, device 1, logical unit 3;
// words other than Primary/Secondary and Master/Slave are read as numbers.
NODE_PARSER(ParseAtaNode) {
  CHAR16* Cursor = Text;
  CHAR16* ChannelText = TakeParameter(&Cursor);
  CHAR16* DeviceText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(AtaSubType, AtaLength);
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
  NodeBytes(Node)[4] = Channel;
  NodeBytes(Node)[5] = Device;
  WriteNodeUint16(Node, 6, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- SCSI ---------------------------------------------------------------------------

// "Scsi(0x1234,0xABCD)": target id, logical unit number.
NODE_FORMATTER(FormatScsiNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, ScsiLength)) return;
  AppendFormatted(Buffer, u"Scsi(0x%x,0x%x)", ReadNodeUint16(Node, 4), ReadNodeUint16(Node, 6));
}

// "target,lun" -> target id, logical unit number.
NODE_PARSER(ParseScsiNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(ScsiSubType, ScsiLength);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, 4, static_cast<UINT16>(TextToNumber(TargetText)));
  WriteNodeUint16(Node, 6, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- Fibre Channel ------------------------------------------------------------------

// "Fibre(0x1122334455667788,0x5)": world wide name, logical unit number.
NODE_FORMATTER(FormatFibreNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, FibreLength)) return;
  AppendFormatted(Buffer, u"Fibre(0x%lx,0x%lx)", ReadNodeUint64(Node, 8), ReadNodeUint64(Node, 16));
}

// "wwn,lun" -> 64-bit world wide name and logical unit number; reserved stays 0.
NODE_PARSER(ParseFibreNode) {
  CHAR16* Cursor = Text;
  CHAR16* NameText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(FibreSubType, FibreLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, 8, TextToNumber(NameText));
  WriteNodeUint64(Node, 16, TextToNumber(LunText));
  return Node;
}

// ---- Fibre Channel Ex ---------------------------------------------------------------

// Both fields are stored most significant byte first, so printing the bytes in order
// shows the numbers, every leading zero included: "FibreEx(0x0000000000000005,0x...)".
NODE_FORMATTER(FormatFibreExNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, FibreExLength)) return;
  AppendFormatted(Buffer, u"FibreEx(0x");
  AppendBigEndianField(Buffer, Node, 8);
  AppendFormatted(Buffer, u",0x");
  AppendBigEndianField(Buffer, Node, 16);
  AppendFormatted(Buffer, u")");
}

// "0x5,0x1" -> 00 00 00 00 00 00 00 05 at offset 8, 00 .. 01 at offset 16.
NODE_PARSER(ParseFibreExNode) {
  CHAR16* Cursor = Text;
  CHAR16* NameText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(FibreExSubType, FibreExLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64BigEndian(Node, 8, TextToNumber(NameText));
  WriteNodeUint64BigEndian(Node, 16, TextToNumber(LunText));
  return Node;
}

// ---- IEEE 1394 ----------------------------------------------------------------------

// The 64-bit GUID as sixteen zero-filled hexadecimal digits without a prefix.
NODE_FORMATTER(FormatI1394Node) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, I1394Length)) return;
  AppendFormatted(Buffer, u"I1394(%016lx)", ReadNodeUint64(Node, 8));
}

// The GUID text is always hexadecimal, with or without 0x: "10" -> 0x10.
NODE_PARSER(ParseI1394Node) {
  CHAR16* Cursor = Text;
  CHAR16* GuidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(I1394SubType, I1394Length);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, 8, HexTextValue(GuidText));
  return Node;
}

// ---- I2O ----------------------------------------------------------------------------

// "I2O(0x12345678)": the target id.
NODE_FORMATTER(FormatI2oNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, I2oLength)) return;
  AppendFormatted(Buffer, u"I2O(0x%x)", ReadNodeUint32(Node, 4));
}

// "target id" -> 32-bit target id.
NODE_PARSER(ParseI2oNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(I2oSubType, I2oLength);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, 4, static_cast<UINT32>(TextToNumber(TargetText)));
  return Node;
}

// ---- InfiniBand ---------------------------------------------------------------------

// "Infiniband(0x1,<port GID>,0x2,0x3,0x4)": flags, port GID, service, target port, device.
NODE_FORMATTER(FormatInfinibandNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, InfinibandLength)) return;
  EFI_GUID PortGid = ReadNodeGuid(Node, 8);
  AppendFormatted(Buffer, u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", ReadNodeUint32(Node, 4), &PortGid,
                  ReadNodeUint64(Node, 24), ReadNodeUint64(Node, 32), ReadNodeUint64(Node, 40));
}

// "flags,gid,service,target port,device"; a malformed GID leaves the field zero.
NODE_PARSER(ParseInfinibandNode) {
  CHAR16* Cursor = Text;
  CHAR16* FlagsText = TakeParameter(&Cursor);
  CHAR16* GidText = TakeParameter(&Cursor);
  CHAR16* ServiceText = TakeParameter(&Cursor);
  CHAR16* TargetPortText = TakeParameter(&Cursor);
  CHAR16* DeviceText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(InfinibandSubType, InfinibandLength);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, 4, static_cast<UINT32>(TextToNumber(FlagsText)));
  EFI_GUID PortGid;
  if (TextToGuid(GidText, &PortGid) == EFI_SUCCESS) {
    WriteNodeGuid(Node, 8, PortGid);
  }
  WriteNodeUint64(Node, 24, TextToNumber(ServiceText));
  WriteNodeUint64(Node, 32, TextToNumber(TargetPortText));
  WriteNodeUint64(Node, 40, TextToNumber(DeviceText));
  return Node;
}

// ---- Device logical unit ------------------------------------------------------------

// "Unit(0xFF)": the logical unit number.
NODE_FORMATTER(FormatUnitNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, UnitLength)) return;
  AppendFormatted(Buffer, u"Unit(0x%x)", NodeBytes(Node)[4]);
}

// "lun" -> 8-bit logical unit number.
NODE_PARSER(ParseUnitNode) {
  CHAR16* Cursor = Text;
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(UnitSubType, UnitLength);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[4] = static_cast<UINT8>(TextToNumber(LunText));
  return Node;
}

// ---- SATA ---------------------------------------------------------------------------

// "Sata(0x1,0xFFFF,0x0)": HBA port, port multiplier port, logical unit.
NODE_FORMATTER(FormatSataNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, SataLength)) return;
  AppendFormatted(Buffer, u"Sata(0x%x,0x%x,0x%x)", ReadNodeUint16(Node, 4), ReadNodeUint16(Node, 6),
                  ReadNodeUint16(Node, 8));
}

// "hba,pmp,lun"; an empty port multiplier port means "attached directly" (0xFFFF), so
// "0x1,,0x0" and "0x1,0xFFFF,0x0" give the same node while "0x1,0,0x0" gives 0.
NODE_PARSER(ParseSataNode) {
  CHAR16* Cursor = Text;
  CHAR16* PortText = TakeParameter(&Cursor);
  CHAR16* MultiplierText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(SataSubType, SataLength);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, 4, static_cast<UINT16>(TextToNumber(PortText)));
  UINT16 Multiplier =
      MultiplierText[0] == 0 ? SataDirectlyAttached : static_cast<UINT16>(TextToNumber(MultiplierText));
  WriteNodeUint16(Node, 6, Multiplier);
  WriteNodeUint16(Node, 8, static_cast<UINT16>(TextToNumber(LunText)));
  return Node;
}

// ---- SAS Ex -------------------------------------------------------------------------

// "SasEx(0x<address>,0x<lun>,0x<port>,<topology>)": address and unit as sixteen digits
// each in stored (most significant first) order, then the relative target port and the
// device-and-topology word in its shared text form.
NODE_FORMATTER(FormatSasExNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, SasExLength)) return;
  AppendFormatted(Buffer, u"SasEx(0x");
  AppendBigEndianField(Buffer, Node, 4);
  AppendFormatted(Buffer, u",0x");
  AppendBigEndianField(Buffer, Node, 12);
  AppendFormatted(Buffer, u",0x%x,", ReadNodeUint16(Node, 22));
  AppendSasTopology(Buffer, ReadNodeUint16(Node, 20));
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
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(SasExSubType, SasExLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64BigEndian(Node, 4, TextToNumber(AddressText));
  WriteNodeUint64BigEndian(Node, 12, TextToNumber(LunText));
  WriteNodeUint16(Node, 20, SasTopologyFromText(KindText, LocationText, ConnectionText, BayText));
  WriteNodeUint16(Node, 22, static_cast<UINT16>(TextToNumber(PortText)));
  return Node;
}

// ---- NVM Express namespace ----------------------------------------------------------

// The EUI-64 prints from its last stored byte down to its first:
// bytes 08 07 06 05 04 03 02 01 at offsets 8..15 -> "01-02-03-04-05-06-07-08".
NODE_FORMATTER(FormatNvmeNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, NvmeLength)) return;
  const UINT8* Eui = NodeBytes(Node) + 8;
  AppendFormatted(Buffer, u"NVMe(0x%x,%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x)", ReadNodeUint32(Node, 4), Eui[7],
                  Eui[6], Eui[5], Eui[4], Eui[3], Eui[2], Eui[1], Eui[0]);
}

// "nsid,g1-g2-...-g8": each group is hexadecimal (0x allowed), its low 8 bits go to
// offset 16 - k; missing groups are 0 and text after the eighth is not read.
NODE_PARSER(ParseNvmeNode) {
  CHAR16* Cursor = Text;
  CHAR16* NamespaceText = TakeParameter(&Cursor);
  CHAR16* EuiText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(NvmeSubType, NvmeLength);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, 4, static_cast<UINT32>(TextToNumber(NamespaceText)));
  CHAR16* Group = EuiText;
  for (UINTN K = 1; K <= 8 && Group[0] != 0; K++) {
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
    NodeBytes(Node)[16 - K] = static_cast<UINT8>(Value);
    Group = Next;
  }
  return Node;
}

// ---- UFS, SD, eMMC ------------------------------------------------------------------

// "UFS(0x1,0x2)": target id, logical unit number.
NODE_FORMATTER(FormatUfsNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, UfsLength)) return;
  AppendFormatted(Buffer, u"UFS(0x%x,0x%x)", NodeBytes(Node)[4], NodeBytes(Node)[5]);
}

// "target,lun" -> 8-bit target id and logical unit number.
NODE_PARSER(ParseUfsNode) {
  CHAR16* Cursor = Text;
  CHAR16* TargetText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(UfsSubType, UfsLength);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[4] = static_cast<UINT8>(TextToNumber(TargetText));
  NodeBytes(Node)[5] = static_cast<UINT8>(TextToNumber(LunText));
  return Node;
}

// "SD(0x3)" and "eMMC(0x3)": the slot number.
NODE_FORMATTER(FormatSdNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, SdLength)) return;
  AppendFormatted(Buffer, u"SD(0x%x)", NodeBytes(Node)[4]);
}

// "slot" -> 8-bit slot number, for SD and likewise for eMMC.
NODE_PARSER(ParseSdNode) {
  CHAR16* Cursor = Text;
  CHAR16* SlotText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(SdSubType, SdLength);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[4] = static_cast<UINT8>(TextToNumber(SlotText));
  return Node;
}

NODE_FORMATTER(FormatEmmcNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, EmmcLength)) return;
  AppendFormatted(Buffer, u"eMMC(0x%x)", NodeBytes(Node)[4]);
}

NODE_PARSER(ParseEmmcNode) {
  CHAR16* Cursor = Text;
  CHAR16* SlotText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewStorageNode(EmmcSubType, EmmcLength);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[4] = static_cast<UINT8>(TextToNumber(SlotText));
  return Node;
}
