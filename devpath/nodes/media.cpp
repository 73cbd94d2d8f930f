// Media (type 4), BBS (type 5) and end-of-instance node kinds: layouts, formatters, parsers.
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/media.h"

// The GUID of a text, all zero when the text is not a well-formed GUID.
static EFI_GUID GuidOfText(const CHAR16* Text) {
  EFI_GUID Guid;
  ZeroBytes(&Guid, sizeof(Guid));
  TextToGuid(Text, &Guid);
  return Guid;
}

// ---- Hard drive partition -----------------------------------------------------------

constexpr UINTN HardDrivePartitionNumberOffset = 4;
constexpr UINTN HardDrivePartitionStartOffset = 8;
constexpr UINTN HardDrivePartitionSizeOffset = 16;
constexpr UINTN HardDriveSignatureOffset = 24;
constexpr UINTN HardDriveFormatOffset = 40;
constexpr UINTN HardDriveSignatureTypeOffset = 41;
constexpr UINT8 HardDriveFormatMbr = 1;
constexpr UINT8 HardDriveFormatGpt = 2;
constexpr UINT8 HardDriveSignatureMbr = 1;
constexpr UINT8 HardDriveSignatureGuid = 2;

// The signature type byte alone chooses the text.
// Example: number 1, MBR signature 0x1234, start 0x800, size 0x100000 ->
// HD(1,MBR,0x00001234,0x800,0x100000).
NODE_FORMATTER(FormatHardDriveNode) {
  if (!NodeHasLayout(Buffer, Node, HardDriveKind.MinimumLength)) return;
  INT32 Number = static_cast<INT32>(ReadNodeUint32(Node, HardDrivePartitionNumberOffset));
  UINT64 Start = ReadNodeUint64(Node, HardDrivePartitionStartOffset);
  UINT64 Size = ReadNodeUint64(Node, HardDrivePartitionSizeOffset);
  UINT8 SignatureType = NodeBytes(Node)[HardDriveSignatureTypeOffset];
  if (SignatureType == HardDriveSignatureMbr) {
    AppendFormatted(Buffer, u"HD(%d,%s,0x%08x,0x%lx,0x%lx)", Number, u"MBR",
                    ReadNodeUint32(Node, HardDriveSignatureOffset), Start, Size);
  } else if (SignatureType == HardDriveSignatureGuid) {
    EFI_GUID Signature = ReadNodeGuid(Node, HardDriveSignatureOffset);
    AppendFormatted(Buffer, u"HD(%d,%s,%g,0x%lx,0x%lx)", Number, u"GPT", &Signature, Start, Size);
  } else {
    AppendFormatted(Buffer, u"HD(%d,%d,0,0x%lx,0x%lx)", Number, SignatureType, Start, Size);
  }
}

// "number,signature type,signature,start,size", the signature type "MBR", "GPT" or a
// number. A numeric signature type leaves the partition format and the signature zero.
NODE_PARSER(ParseHardDriveNode) {
  CHAR16* Cursor = Text;
  const CHAR16* NumberText = TakeParameter(&Cursor);
  const CHAR16* TypeText = TakeParameter(&Cursor);
  const CHAR16* SignatureText = TakeParameter(&Cursor);
  const CHAR16* StartText = TakeParameter(&Cursor);
  const CHAR16* SizeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(HardDriveKind);
  if (Node == NULL) return NULL;
  UINT8* Bytes = NodeBytes(Node);
  WriteNodeUint32(Node, HardDrivePartitionNumberOffset, static_cast<UINT32>(TextToNumber(NumberText)));
  if (TextIsKeyword(TypeText, u"MBR")) {
    Bytes[HardDriveFormatOffset] = HardDriveFormatMbr;
    Bytes[HardDriveSignatureTypeOffset] = HardDriveSignatureMbr;
    WriteNodeUint32(Node, HardDriveSignatureOffset, static_cast<UINT32>(TextToNumber(SignatureText)));
  } else if (TextIsKeyword(TypeText, u"GPT")) {
    Bytes[HardDriveFormatOffset] = HardDriveFormatGpt;
    Bytes[HardDriveSignatureTypeOffset] = HardDriveSignatureGuid;
    WriteNodeGuid(Node, HardDriveSignatureOffset, GuidOfText(SignatureText));
  } else {
    Bytes[HardDriveSignatureTypeOffset] = static_cast<UINT8>(TextToNumber(TypeText));
  }
  WriteNodeUint64(Node, HardDrivePartitionStartOffset, TextToNumber(StartText));
  WriteNodeUint64(Node, HardDrivePartitionSizeOffset, TextToNumber(SizeText));
  return Node;
}

// ---- CD-ROM boot entry --------------------------------------------------------------

constexpr UINTN CdromBootEntryOffset = 4;
constexpr UINTN CdromPartitionStartOffset = 8;
constexpr UINTN CdromPartitionSizeOffset = 16;

// "CDROM(0x1,0x10,0x20)": boot entry, partition start and size; DisplayOnly shows the
// boot entry alone.
NODE_FORMATTER(FormatCdromNode) {
  if (!NodeHasLayout(Buffer, Node, CdromKind.MinimumLength)) return;
  UINT32 Entry = ReadNodeUint32(Node, CdromBootEntryOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u"CDROM(0x%x)", Entry);
    return;
  }
  AppendFormatted(Buffer, u"CDROM(0x%x,0x%lx,0x%lx)", Entry, ReadNodeUint64(Node, CdromPartitionStartOffset),
                  ReadNodeUint64(Node, CdromPartitionSizeOffset));
}

// "boot entry,partition start,partition size".
NODE_PARSER(ParseCdromNode) {
  CHAR16* Cursor = Text;
  UINT32 Entry = static_cast<UINT32>(TextToNumber(TakeParameter(&Cursor)));
  UINT64 Start = TextToNumber(TakeParameter(&Cursor));
  UINT64 Size = TextToNumber(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(CdromKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, CdromBootEntryOffset, Entry);
  WriteNodeUint64(Node, CdromPartitionStartOffset, Start);
  WriteNodeUint64(Node, CdromPartitionSizeOffset, Size);
  return Node;
}

// ---- File path ----------------------------------------------------------------------

// The header, then the wide path text with its terminating 0.
constexpr UINTN FilePathTextOffset = 4;

// The bare path text, "\EFI\BOOT\BOOTX64.EFI". It is printed in place: the print engine
// reads a wide text a byte at a time, so a node at an odd address needs no aligned copy.
// A path without its terminating 0 within Length prints in the generic form instead,
// so nothing beyond the node is read. There is no parser: a node text without
// parentheses is a file path.
NODE_FORMATTER(FormatFilePathNode) {
  UINTN Characters = 0;
  if (!NodeHasLayout(Buffer, Node, FilePathKind.MinimumLength)) return;
  if (!NodeWideTextLength(Node, FilePathTextOffset, &Characters)) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  AppendFormatted(Buffer, u"%s", reinterpret_cast<const CHAR16*>(NodeBytes(Node) + FilePathTextOffset));
}

// ---- Media protocol, firmware file and firmware volume: one GUID each ---------------

constexpr UINTN GuidNodeGuidOffset = 4;

// Appends the node's GUID through Format ("Media(%g)").
static void FormatGuidNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, const CHAR16* Format) {
  if (!NodeHasLayout(Buffer, Node, GuidNodeLength)) return;
  EFI_GUID Guid = ReadNodeGuid(Node, GuidNodeGuidOffset);
  AppendFormatted(Buffer, Format, &Guid);
}

// A node of the subtype from "GUID"; a malformed GUID leaves it zero.
static EFI_DEVICE_PATH_PROTOCOL* ParseGuidNode(CHAR16* Text, UINT8 SubType) {
  CHAR16* Cursor = Text;
  EFI_GUID Guid = GuidOfText(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, SubType, GuidNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, GuidNodeGuidOffset, Guid);
  return Node;
}

NODE_FORMATTER(FormatMediaProtocolNode) { FormatGuidNode(Buffer, Node, u"Media(%g)"); }
NODE_PARSER(ParseMediaProtocolNode) { return ParseGuidNode(Text, MediaProtocolKind.SubType); }
NODE_FORMATTER(FormatFvFileNode) { FormatGuidNode(Buffer, Node, u"FvFile(%g)"); }
NODE_PARSER(ParseFvFileNode) { return ParseGuidNode(Text, FvFileKind.SubType); }
NODE_FORMATTER(FormatFvNode) { FormatGuidNode(Buffer, Node, u"Fv(%g)"); }
NODE_PARSER(ParseFvNode) { return ParseGuidNode(Text, FvKind.SubType); }

// ---- Relative offset range ----------------------------------------------------------

constexpr UINTN OffsetRangeStartOffset = 8;
constexpr UINTN OffsetRangeEndOffset = 16;

// "Offset(0x0,0x1FF)": first and last byte; the reserved word is not printed.
NODE_FORMATTER(FormatOffsetNode) {
  if (!NodeHasLayout(Buffer, Node, OffsetRangeKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Offset(0x%lx,0x%lx)", ReadNodeUint64(Node, OffsetRangeStartOffset),
                  ReadNodeUint64(Node, OffsetRangeEndOffset));
}

// "start,end".
NODE_PARSER(ParseOffsetNode) {
  CHAR16* Cursor = Text;
  UINT64 Start = TextToNumber(TakeParameter(&Cursor));
  UINT64 End = TextToNumber(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(OffsetRangeKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, OffsetRangeStartOffset, Start);
  WriteNodeUint64(Node, OffsetRangeEndOffset, End);
  return Node;
}

// ---- RAM disk, and the named virtual disks and CDs ----------------------------------

constexpr UINTN RamDiskStartOffset = 4;
constexpr UINTN RamDiskEndOffset = 12;
constexpr UINTN RamDiskTypeOffset = 20;
constexpr UINTN RamDiskInstanceOffset = 36;

// The RAM disk kinds that print under a name of their own, in the order they are tried.
constexpr EFI_GUID VirtualDiskGuid = {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
constexpr EFI_GUID VirtualCdGuid = {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
constexpr EFI_GUID PersistentVirtualDiskGuid = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
constexpr EFI_GUID PersistentVirtualCdGuid = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

// A RAM disk type with a name of its own, and the form it prints in.
struct NamedRamDiskType {
  const EFI_GUID* Guid;
  const CHAR16* Format;
};

static const NamedRamDiskType NamedRamDiskTypes[] = {
    {&VirtualDiskGuid, u"VirtualDisk(0x%lx,0x%lx,%d)"},
    {&VirtualCdGuid, u"VirtualCD(0x%lx,0x%lx,%d)"},
    {&PersistentVirtualDiskGuid, u"PersistentVirtualDisk(0x%lx,0x%lx,%d)"},
    {&PersistentVirtualCdGuid, u"PersistentVirtualCD(0x%lx,0x%lx,%d)"},
};

// The four known disk types print under their own names, "VirtualDisk(start,end,
// instance)", any other as "RamDisk(start,end,instance,GUID)".
NODE_FORMATTER(FormatRamDiskNode) {
  if (!NodeHasLayout(Buffer, Node, RamDiskKind.MinimumLength)) return;
  UINT64 Start = ReadNodeUint64(Node, RamDiskStartOffset);
  UINT64 End = ReadNodeUint64(Node, RamDiskEndOffset);
  INT32 Instance = ReadNodeUint16(Node, RamDiskInstanceOffset);
  const UINT8* DiskType = NodeBytes(Node) + RamDiskTypeOffset;
  for (const NamedRamDiskType& Named : NamedRamDiskTypes) {
    if (CompareBytes(DiskType, Named.Guid, sizeof(EFI_GUID)) == 0) {
      AppendFormatted(Buffer, Named.Format, Start, End, Instance);
      return;
    }
  }
  EFI_GUID Guid = ReadNodeGuid(Node, RamDiskTypeOffset);
  AppendFormatted(Buffer, u"RamDisk(0x%lx,0x%lx,%d,%g)", Start, End, Instance, &Guid);
}

// The three parameters every RAM disk text starts with: starting address, ending
// address, disk instance. The cursor is left behind the third.
static EFI_DEVICE_PATH_PROTOCOL* ParseRamDiskAddresses(CHAR16** Cursor) {
  UINT64 Start = TextToNumber(TakeParameter(Cursor));
  UINT64 End = TextToNumber(TakeParameter(Cursor));
  UINT16 Instance = static_cast<UINT16>(TextToNumber(TakeParameter(Cursor)));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(RamDiskKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, RamDiskStartOffset, Start);
  WriteNodeUint64(Node, RamDiskEndOffset, End);
  WriteNodeUint16(Node, RamDiskInstanceOffset, Instance);
  return Node;
}

// "start,end,instance,disk type GUID".
NODE_PARSER(ParseRamDiskNode) {
  CHAR16* Cursor = Text;
  EFI_DEVICE_PATH_PROTOCOL* Node = ParseRamDiskAddresses(&Cursor);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, RamDiskTypeOffset, GuidOfText(TakeParameter(&Cursor)));
  return Node;
}

// The named RAM disks: "start,end,instance"; the name gives the disk type.
static EFI_DEVICE_PATH_PROTOCOL* ParseNamedRamDisk(CHAR16* Text, const EFI_GUID& DiskType) {
  CHAR16* Cursor = Text;
  EFI_DEVICE_PATH_PROTOCOL* Node = ParseRamDiskAddresses(&Cursor);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, RamDiskTypeOffset, DiskType);
  return Node;
}

NODE_PARSER(ParseVirtualDiskNode) { return ParseNamedRamDisk(Text, VirtualDiskGuid); }
NODE_PARSER(ParseVirtualCdNode) { return ParseNamedRamDisk(Text, VirtualCdGuid); }
NODE_PARSER(ParsePersistentVirtualDiskNode) { return ParseNamedRamDisk(Text, PersistentVirtualDiskGuid); }
NODE_PARSER(ParsePersistentVirtualCdNode) { return ParseNamedRamDisk(Text, PersistentVirtualCdGuid); }

// ---- BBS ----------------------------------------------------------------------------

// Device type, status flags, then the 8-bit description and its 0 byte.
constexpr UINTN BbsDeviceTypeOffset = 4;
constexpr UINTN BbsStatusFlagsOffset = 6;
constexpr UINTN BbsDescriptionOffset = 8;

// BBS device types 1 to 6 by their text; index 0 is unused.
static const CHAR16* const BbsDeviceTypeNames[] = {NULL, u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
constexpr UINTN BbsDeviceTypeNameCount = sizeof(BbsDeviceTypeNames) / sizeof(BbsDeviceTypeNames[0]);

// Device type (by name for 1 to 6), description, and the status flags unless
// DisplayOnly. A description without its 0 byte within Length prints in the generic
// form. Example: type 0x80, "Disk", flags 0 -> BBS(0x80,Disk,0x0); DisplayOnly ->
// BBS(0x80,Disk).
NODE_FORMATTER(FormatBbsNode) {
  UINTN DescriptionLength = 0;
  if (!NodeHasLayout(Buffer, Node, BbsDescriptionOffset)) return;
  if (!NodeNarrowTextLength(Node, BbsDescriptionOffset, &DescriptionLength)) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  UINT16 DeviceType = ReadNodeUint16(Node, BbsDeviceTypeOffset);
  UINT32 StatusFlags = ReadNodeUint16(Node, BbsStatusFlagsOffset);
  const CHAR8* Description = reinterpret_cast<const CHAR8*>(NodeBytes(Node) + BbsDescriptionOffset);
  if (DeviceType >= 1 && DeviceType < BbsDeviceTypeNameCount) {
    const CHAR16* Name = BbsDeviceTypeNames[DeviceType];
    if (DisplayOnly) {
      AppendFormatted(Buffer, u"BBS(%s,%a)", Name, Description);
    } else {
      AppendFormatted(Buffer, u"BBS(%s,%a,0x%x)", Name, Description, StatusFlags);
    }
  } else if (DisplayOnly) {
    AppendFormatted(Buffer, u"BBS(0x%x,%a)", DeviceType, Description);
  } else {
    AppendFormatted(Buffer, u"BBS(0x%x,%a,0x%x)", DeviceType, Description, StatusFlags);
  }
}

// "device type,description,status flags", the device type a name or a number. The node
// is 9 bytes + the description's length; a description too long for a 65535-byte node
// gives NULL and nothing is allocated.
NODE_PARSER(ParseBbsNode) {
  CHAR16* Cursor = Text;
  const CHAR16* TypeText = TakeParameter(&Cursor);
  const CHAR16* Description = TakeParameter(&Cursor);
  const CHAR16* FlagsText = TakeParameter(&Cursor);
  // One character more than fits, so an over-long description is seen without reading it all.
  UINTN DescriptionLength = WideLengthBounded(Description, NodeMaximumLength - BbsKind.MinimumLength + 1);
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(BbsKind.Type, BbsKind.SubType, BbsKind.MinimumLength + DescriptionLength);
  if (Node == NULL) return NULL;
  UINT16 DeviceType = 0;
  BOOLEAN Named = FALSE;
  for (UINTN Index = 1; Index < BbsDeviceTypeNameCount; Index++) {
    if (TextIsKeyword(TypeText, BbsDeviceTypeNames[Index])) {
      DeviceType = static_cast<UINT16>(Index);
      Named = TRUE;
      break;
    }
  }
  if (!Named) DeviceType = static_cast<UINT16>(TextToNumber(TypeText));
  WriteNodeUint16(Node, BbsDeviceTypeOffset, DeviceType);
  WriteNodeUint16(Node, BbsStatusFlagsOffset, static_cast<UINT16>(TextToNumber(FlagsText)));
  // The terminating 0 byte is already there: NewPathNode zeroes the node.
  WriteNodeNarrowText(Node, BbsDescriptionOffset, Description, DescriptionLength);
  return Node;
}

// ---- End of this instance -----------------------------------------------------------


// ",": what separates the instances of a multi-instance path. There is no parser: the
// whole-path converter writes the node for a "," between node texts.
NODE_FORMATTER(FormatEndInstanceNode) {
  if (!NodeHasLayout(Buffer, Node, EndInstanceKind.MinimumLength)) return;
  AppendFormatted(Buffer, u",");
}
