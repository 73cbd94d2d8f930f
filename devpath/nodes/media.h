// Media, BBS and end-of-instance node kinds.
//
// Declared in the order of their blocks in media.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"

// The header and one GUID: the layout of the media protocol, firmware file and firmware
// volume kinds.
constexpr UINT16 GuidNodeLength = 20;

NODE_KIND(HardDriveKind, MEDIA_DEVICE_PATH, 1, 42, FormatHardDriveNode);
NODE_NAME(HardDriveName, u"HD", ParseHardDriveNode);

NODE_KIND(CdromKind, MEDIA_DEVICE_PATH, 2, 24, FormatCdromNode);
NODE_NAME(CdromName, u"CDROM", ParseCdromNode);

// The path text is the node's own text, so no name reads it back.
NODE_KIND(FilePathKind, MEDIA_DEVICE_PATH, 4, 4, FormatFilePathNode);

NODE_KIND(MediaProtocolKind, MEDIA_DEVICE_PATH, 5, GuidNodeLength, FormatMediaProtocolNode);
NODE_NAME(MediaProtocolName, u"Media", ParseMediaProtocolNode);

NODE_KIND(FvFileKind, MEDIA_DEVICE_PATH, 6, GuidNodeLength, FormatFvFileNode);
NODE_NAME(FvFileName, u"FvFile", ParseFvFileNode);

NODE_KIND(FvKind, MEDIA_DEVICE_PATH, 7, GuidNodeLength, FormatFvNode);
NODE_NAME(FvName, u"Fv", ParseFvNode);

// 4 reserved bytes follow the header.
NODE_KIND(OffsetRangeKind, MEDIA_DEVICE_PATH, 8, 24, FormatOffsetNode);
NODE_NAME(OffsetRangeName, u"Offset", ParseOffsetNode);

// The named disks and CDs fix the type GUID.
NODE_KIND(RamDiskKind, MEDIA_DEVICE_PATH, 9, 38, FormatRamDiskNode);
NODE_NAME(RamDiskName, u"RamDisk", ParseRamDiskNode);
NODE_NAME(VirtualDiskName, u"VirtualDisk", ParseVirtualDiskNode);
NODE_NAME(VirtualCdName, u"VirtualCD", ParseVirtualCdNode);
NODE_NAME(PersistentVirtualDiskName, u"PersistentVirtualDisk", ParsePersistentVirtualDiskNode);
NODE_NAME(PersistentVirtualCdName, u"PersistentVirtualCD", ParsePersistentVirtualCdNode);

// The two words and the description's 0 byte, which must lie within the node.
NODE_KIND(BbsKind, BBS_DEVICE_PATH, 1, 9, FormatBbsNode);
NODE_NAME(BbsName, u"BBS", ParseBbsNode);

// "," ends an instance, so no name reads it back.
NODE_KIND(EndInstanceKind, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, FormatEndInstanceNode);
