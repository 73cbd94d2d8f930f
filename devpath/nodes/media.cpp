// Media (type 4), BBS (type 5) and end-of-instance node kinds: layouts, formatters, parsers.
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/node_kinds.h"

namespace {

// Subtypes of the media type.
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_PROTOCOL_DP 0x05
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP 0x07
#define MEDIA_RELATIVE_OFFSET_RANGE_DP 0x08
#define MEDIA_RAM_DISK_DP 0x09
// Subtype of the BBS type.
#define BBS_BBS_DP 0x01

// Hard drive partition node, 42 bytes.
#define HardDriveNodeLength 42u
#define HardDrivePartitionNumberOffset 4u
#define HardDrivePartitionStartOffset 8u
#define HardDrivePartitionSizeOffset 16u
#define HardDriveSignatureOffset 24u
#define HardDriveFormatOffset 40u
#define HardDriveSignatureTypeOffset 41u
#define PartitionFormatMbr 1u
#define PartitionFormatGpt 2u
#define SignatureTypeMbr 1u
#define SignatureTypeGuid 2u

// CD-ROM boot entry node, 24 bytes.
#define CdromNodeLength 24u
#define CdromBootEntryOffset 4u
#define CdromPartitionStartOffset 8u
#define CdromPartitionSizeOffset 16u

// File path node: the header, then the wide path text with its terminating 0.
#define FilePathTextOffset 4u

// Media protocol, firmware file and firmware volume nodes: the header and one GUID.
#define GuidNodeLength 20u
#define GuidNodeGuidOffset 4u

// Relative offset range node, 24 bytes (4 reserved bytes first).
#define OffsetNodeLength 24u
#define OffsetStartOffset 8u
#define OffsetEndOffset 16u

// RAM disk node, 38 bytes.
#define RamDiskNodeLength 38u
#define RamDiskStartOffset 4u
#define RamDiskEndOffset 12u
#define RamDiskTypeOffset 20u
#define RamDiskInstanceOffset 36u

// BBS node: device type, status flags, then the 8-bit description and its 0 byte.
#define BbsDeviceTypeOffset 4u
#define BbsStatusFlagsOffset 6u
#define BbsDescriptionOffset 8u
#define BbsFixedLength 9u  // header, the two words and the description's 0 byte

#define EndInstanceNodeLength 4u

// The RAM disk kinds that print under a name of their own, in the order they are tried.
const EFI_GUID VirtualDiskGuid = {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
const EFI_GUID VirtualCdGuid = {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
const EFI_GUID PersistentVirtualDiskGuid = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
const EFI_GUID PersistentVirtualCdGuid = {0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

struct RamDiskKind {
  const EFI_GUID* Guid;
  const CHAR16* Format;
};

const RamDiskKind RamDiskKinds[] = {
    {&VirtualDiskGuid, u"VirtualDisk(0x%lx,0x%lx,%d)"},
    {&VirtualCdGuid, u"VirtualCD(0x%lx,0x%lx,%d)"},
    {&PersistentVirtualDiskGuid, u"PersistentVirtualDisk(0x%lx,0x%lx,%d)"},
    {&PersistentVirtualCdGuid, u"PersistentVirtualCD(0x%lx,0x%lx,%d)"},
};

// BBS device types 1 to 6 by their text; index 0 is unused.
const CHAR16* const BbsDeviceTypeNames[] = {NULL, u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
#define BbsDeviceTypeNameCount 7u

// The GUID of a text, all zero when the text is not a well-formed GUID.
EFI_GUID GuidOfText(const CHAR16* Text) {
  EFI_GUID Guid;
  ZeroBytes(&Guid, sizeof(Guid));
  TextToGuid(Text, &Guid);
  return Guid;
}

// A node that is only a header and one GUID (media protocol, firmware file and volume).
void FormatGuidNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, const CHAR16* Format) {
  if (!NodeHasLayout(Buffer, Node, GuidNodeLength)) return;
  EFI_GUID Guid = ReadNodeGuid(Node, GuidNodeGuidOffset);
  AppendFormatted(Buffer, Format, &Guid);
}

EFI_DEVICE_PATH_PROTOCOL* ParseGuidNode(CHAR16* Text, UINT8 SubType) {
  CHAR16* Cursor = Text;
  EFI_GUID Guid = GuidOfText(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, SubType, GuidNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, GuidNodeGuidOffset, Guid);
  return Node;
}

// The three parameters every RAM disk text starts with: starting address, ending
// address, disk instance. The cursor is left behind the third.
EFI_DEVICE_PATH_PROTOCOL* ParseRamDiskAddresses(CHAR16** Cursor) {
  UINT64 Start = TextToNumber(TakeParameter(Cursor));
  UINT64 End = TextToNumber(TakeParameter(Cursor));
  UINT16 Instance = static_cast<UINT16>(TextToNumber(TakeParameter(Cursor)));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, RamDiskNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, RamDiskStartOffset, Start);
  WriteNodeUint64(Node, RamDiskEndOffset, End);
  WriteNodeUint16(Node, RamDiskInstanceOffset, Instance);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL* ParseNamedRamDisk(CHAR16* Text, const EFI_GUID* DiskType) {
  CHAR16* Cursor = Text;
  EFI_DEVICE_PATH_PROTOCOL* Node = ParseRamDiskAddresses(&Cursor);
  if (Node == NULL) return NULL;
  WriteNodeGuid(Node, RamDiskTypeOffset, *DiskType);
  return Node;
}

// File path text is appended in pieces copied out of the node into an aligned local
// array: the node's characters may sit at an odd address, and the print engine reads a
// wide text argument through an aligned CHAR16 pointer.
#define FilePathPieceCharacters 256u

}  // namespace

// Hard drive partition: the signature type byte alone chooses the text.
// Example: number 1, MBR signature 0x1234, start 0x800, size 0x100000 ->
// HD(1,MBR,0x00001234,0x800,0x100000).
NODE_FORMATTER(FormatHardDriveNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, HardDriveNodeLength)) return;
  INT32 Number = static_cast<INT32>(ReadNodeUint32(Node, HardDrivePartitionNumberOffset));
  UINT64 Start = ReadNodeUint64(Node, HardDrivePartitionStartOffset);
  UINT64 Size = ReadNodeUint64(Node, HardDrivePartitionSizeOffset);
  UINT8 SignatureType = NodeBytes(Node)[HardDriveSignatureTypeOffset];
  if (SignatureType == SignatureTypeMbr) {
    AppendFormatted(Buffer, u"HD(%d,%s,0x%08x,0x%lx,0x%lx)", Number, u"MBR",
                    ReadNodeUint32(Node, HardDriveSignatureOffset), Start, Size);
  } else if (SignatureType == SignatureTypeGuid) {
    EFI_GUID Signature = ReadNodeGuid(Node, HardDriveSignatureOffset);
    AppendFormatted(Buffer, u"HD(%d,%s,%g,0x%lx,0x%lx)", Number, u"GPT", &Signature, Start, Size);
  } else {
    AppendFormatted(Buffer, u"HD(%d,%d,0,0x%lx,0x%lx)", Number, static_cast<INT32>(SignatureType), Start, Size);
  }
}

// "HD": number, signature type ("MBR", "GPT" or a number), signature, start, size.
// A numeric signature type leaves the partition format and the signature zero.
NODE_PARSER(ParseHardDriveNode) {
  CHAR16* Cursor = Text;
  const CHAR16* NumberText = TakeParameter(&Cursor);
  const CHAR16* TypeText = TakeParameter(&Cursor);
  const CHAR16* SignatureText = TakeParameter(&Cursor);
  const CHAR16* StartText = TakeParameter(&Cursor);
  const CHAR16* SizeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, HardDriveNodeLength);
  if (Node == NULL) return NULL;
  UINT8* Bytes = NodeBytes(Node);
  WriteNodeUint32(Node, HardDrivePartitionNumberOffset, static_cast<UINT32>(TextToNumber(NumberText)));
  if (TextIsKeyword(TypeText, u"MBR")) {
    Bytes[HardDriveFormatOffset] = PartitionFormatMbr;
    Bytes[HardDriveSignatureTypeOffset] = SignatureTypeMbr;
    WriteNodeUint32(Node, HardDriveSignatureOffset, static_cast<UINT32>(TextToNumber(SignatureText)));
  } else if (TextIsKeyword(TypeText, u"GPT")) {
    Bytes[HardDriveFormatOffset] = PartitionFormatGpt;
    Bytes[HardDriveSignatureTypeOffset] = SignatureTypeGuid;
    EFI_GUID Signature = GuidOfText(SignatureText);
    WriteNodeGuid(Node, HardDriveSignatureOffset, Signature);
  } else {
    Bytes[HardDriveSignatureTypeOffset] = static_cast<UINT8>(TextToNumber(TypeText));
  }
  WriteNodeUint64(Node, HardDrivePartitionStartOffset, TextToNumber(StartText));
  WriteNodeUint64(Node, HardDrivePartitionSizeOffset, TextToNumber(SizeText));
  return Node;
}

// CD-ROM boot entry; DisplayOnly shows the boot entry alone.
NODE_FORMATTER(FormatCdromNode) {
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, CdromNodeLength)) return;
  UINT32 Entry = ReadNodeUint32(Node, CdromBootEntryOffset);
  if (static_cast<UINT8>(DisplayOnly) != 0) {
    AppendFormatted(Buffer, u"CDROM(0x%x)", Entry);
    return;
  }
  AppendFormatted(Buffer, u"CDROM(0x%x,0x%lx,0x%lx)", Entry, ReadNodeUint64(Node, CdromPartitionStartOffset),
                  ReadNodeUint64(Node, CdromPartitionSizeOffset));
}

// "CDROM": boot entry, partition start, partition size.
NODE_PARSER(ParseCdromNode) {
  CHAR16* Cursor = Text;
  UINT32 Entry = static_cast<UINT32>(TextToNumber(TakeParameter(&Cursor)));
  UINT64 Start = TextToNumber(TakeParameter(&Cursor));
  UINT64 Size = TextToNumber(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, CdromNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, CdromBootEntryOffset, Entry);
  WriteNodeUint64(Node, CdromPartitionStartOffset, Start);
  WriteNodeUint64(Node, CdromPartitionSizeOffset, Size);
  return Node;
}

// File path: the bare path text. A path without its terminating 0 within Length prints
// in the generic form instead, so nothing beyond the node is read.
NODE_FORMATTER(FormatFilePathNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  UINTN Characters = 0;
  if (!NodeHasLayout(Buffer, Node, FilePathTextOffset)) return;
  if (!NodeWideTextLength(Node, FilePathTextOffset, &Characters)) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  CHAR16 Piece[FilePathPieceCharacters + 1];
  UINTN Done = 0;
  do {
    UINTN Count = Characters - Done;
    if (Count > FilePathPieceCharacters) Count = FilePathPieceCharacters;
    for (UINTN Index = 0; Index < Count; Index++) {
      Piece[Index] = static_cast<CHAR16>(ReadNodeUint16(Node, FilePathTextOffset + 2 * (Done + Index)));
    }
    Piece[Count] = 0;
    // An empty path still gets one (empty) append, so the buffer holds a text.
    if (AppendFormatted(Buffer, u"%s", Piece) == NULL) return;
    Done += Count;
  } while (Done < Characters);
}

// Media protocol, firmware file and firmware volume: one GUID each.
NODE_FORMATTER(FormatMediaProtocolNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  FormatGuidNode(Buffer, Node, u"Media(%g)");
}
NODE_FORMATTER(FormatFvFileNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  FormatGuidNode(Buffer, Node, u"FvFile(%g)");
}
NODE_FORMATTER(FormatFvNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  FormatGuidNode(Buffer, Node, u"Fv(%g)");
}
NODE_PARSER(ParseMediaProtocolNode) { return ParseGuidNode(Text, MEDIA_PROTOCOL_DP); }
NODE_PARSER(ParseFvFileNode) { return ParseGuidNode(Text, MEDIA_PIWG_FW_FILE_DP); }
NODE_PARSER(ParseFvNode) { return ParseGuidNode(Text, MEDIA_PIWG_FW_VOL_DP); }

// Relative offset range: first and last byte; the reserved word is not printed.
NODE_FORMATTER(FormatOffsetNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, OffsetNodeLength)) return;
  AppendFormatted(Buffer, u"Offset(0x%lx,0x%lx)", ReadNodeUint64(Node, OffsetStartOffset),
                  ReadNodeUint64(Node, OffsetEndOffset));
}

NODE_PARSER(ParseOffsetNode) {
  CHAR16* Cursor = Text;
  UINT64 Start = TextToNumber(TakeParameter(&Cursor));
  UINT64 End = TextToNumber(TakeParameter(&Cursor));
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, OffsetNodeLength);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, OffsetStartOffset, Start);
  WriteNodeUint64(Node, OffsetEndOffset, End);
  return Node;
}

// RAM disk: the four known disk types print under their own names, any other as
// RamDisk(start,end,instance,GUID).
NODE_FORMATTER(FormatRamDiskNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, RamDiskNodeLength)) return;
  UINT64 Start = ReadNodeUint64(Node, RamDiskStartOffset);
  UINT64 End = ReadNodeUint64(Node, RamDiskEndOffset);
  INT32 Instance = ReadNodeUint16(Node, RamDiskInstanceOffset);
  const UINT8* DiskType = NodeBytes(Node) + RamDiskTypeOffset;
  for (const RamDiskKind& Kind : RamDiskKinds) {
    if (CompareBytes(DiskType, Kind.Guid, sizeof(EFI_GUID)) == 0) {
      AppendFormatted(Buffer, Kind.Format, Start, End, Instance);
      return;
    }
  }
  EFI_GUID Guid = ReadNodeGuid(Node, RamDiskTypeOffset);
  AppendFormatted(Buffer, u"RamDisk(0x%lx,0x%lx,%d,%g)", Start, End, Instance, &Guid);
}

// "RamDisk": start, end, instance, disk type GUID.
NODE_PARSER(ParseRamDiskNode) {
  CHAR16* Cursor = Text;
  EFI_DEVICE_PATH_PROTOCOL* Node = ParseRamDiskAddresses(&Cursor);
  if (Node == NULL) return NULL;
  EFI_GUID DiskType = GuidOfText(TakeParameter(&Cursor));
  WriteNodeGuid(Node, RamDiskTypeOffset, DiskType);
  return Node;
}

// The named RAM disks: start, end, instance; the name gives the disk type.
NODE_PARSER(ParseVirtualDiskNode) { return ParseNamedRamDisk(Text, &VirtualDiskGuid); }
NODE_PARSER(ParseVirtualCdNode) { return ParseNamedRamDisk(Text, &VirtualCdGuid); }
NODE_PARSER(ParsePersistentVirtualDiskNode) { return ParseNamedRamDisk(Text, &PersistentVirtualDiskGuid); }
NODE_PARSER(ParsePersistentVirtualCdNode) { return ParseNamedRamDisk(Text, &PersistentVirtualCdGuid); }

// BBS: device type (by name for 1 to 6), description, and the status flags unless
// DisplayOnly. A description without its 0 byte within Length prints in the generic form.
// Example: type 0x80, "Disk", flags 0 -> BBS(0x80,Disk,0x0); DisplayOnly -> BBS(0x80,Disk).
NODE_FORMATTER(FormatBbsNode) {
  (void)AllowShortcuts;
  UINTN DescriptionLength = 0;
  if (!NodeHasLayout(Buffer, Node, BbsDescriptionOffset)) return;
  if (!NodeNarrowTextLength(Node, BbsDescriptionOffset, &DescriptionLength)) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  UINT16 DeviceType = ReadNodeUint16(Node, BbsDeviceTypeOffset);
  UINT32 StatusFlags = ReadNodeUint16(Node, BbsStatusFlagsOffset);
  const CHAR8* Description = reinterpret_cast<const CHAR8*>(Node) + BbsDescriptionOffset;
  BOOLEAN Short = static_cast<UINT8>(DisplayOnly) != 0 ? TRUE : FALSE;
  if (DeviceType >= 1 && DeviceType < BbsDeviceTypeNameCount) {
    const CHAR16* Name = BbsDeviceTypeNames[DeviceType];
    if (Short) {
      AppendFormatted(Buffer, u"BBS(%s,%a)", Name, Description);
    } else {
      AppendFormatted(Buffer, u"BBS(%s,%a,0x%x)", Name, Description, StatusFlags);
    }
  } else if (Short) {
    AppendFormatted(Buffer, u"BBS(0x%x,%a)", static_cast<UINT32>(DeviceType), Description);
  } else {
    AppendFormatted(Buffer, u"BBS(0x%x,%a,0x%x)", static_cast<UINT32>(DeviceType), Description, StatusFlags);
  }
}

// "BBS": device type (name or number), description, status flags. The node is
// 9 + the description's length; a description too long for a 65535-byte node gives
// NULL and nothing is allocated.
NODE_PARSER(ParseBbsNode) {
  CHAR16* Cursor = Text;
  const CHAR16* TypeText = TakeParameter(&Cursor);
  const CHAR16* Description = TakeParameter(&Cursor);
  const CHAR16* FlagsText = TakeParameter(&Cursor);
  // One character more than fits, so an over-long description is seen without reading it all.
  UINTN DescriptionLength = WideLengthBounded(Description, NodeMaximumLength - BbsFixedLength + 1);
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(BBS_DEVICE_PATH, BBS_BBS_DP, BbsFixedLength + DescriptionLength);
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

// End of this instance: "," between the instances of a multi-instance path.
NODE_FORMATTER(FormatEndInstanceNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, EndInstanceNodeLength)) return;
  AppendFormatted(Buffer, u",");
}
