// Messaging storage and bus node kinds (all MESSAGING_DEVICE_PATH).
//
// Declared in the order of their blocks in messaging_storage.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"
#include "devpath/core/text_buffer.h"

// Appends the eight bytes at Offset of the node as sixteen hexadecimal digits in stored
// order: the text of a most-significant-byte-first field (FibreEx, SasEx, the iSCSI
// logical unit), every leading zero included. 00 .. 00 05 -> "0000000000000005".
void AppendBigEndianField(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset);

NODE_KIND(AtaKind, MESSAGING_DEVICE_PATH, 1, 8, FormatAtaNode);
NODE_NAME(AtaName, u"Ata", ParseAtaNode);

NODE_KIND(ScsiKind, MESSAGING_DEVICE_PATH, 2, 8, FormatScsiNode);
NODE_NAME(ScsiName, u"Scsi", ParseScsiNode);

// 4 reserved bytes follow the header.
NODE_KIND(FibreKind, MESSAGING_DEVICE_PATH, 3, 24, FormatFibreNode);
NODE_NAME(FibreName, u"Fibre", ParseFibreNode);

// 4 reserved bytes follow the header.
NODE_KIND(FibreExKind, MESSAGING_DEVICE_PATH, 21, 24, FormatFibreExNode);
NODE_NAME(FibreExName, u"FibreEx", ParseFibreExNode);

// 4 reserved bytes follow the header.
NODE_KIND(I1394Kind, MESSAGING_DEVICE_PATH, 4, 16, FormatI1394Node);
NODE_NAME(I1394Name, u"I1394", ParseI1394Node);

NODE_KIND(I2oKind, MESSAGING_DEVICE_PATH, 6, 8, FormatI2oNode);
NODE_NAME(I2oName, u"I2O", ParseI2oNode);

NODE_KIND(InfinibandKind, MESSAGING_DEVICE_PATH, 9, 48, FormatInfinibandNode);
NODE_NAME(InfinibandName, u"Infiniband", ParseInfinibandNode);

NODE_KIND(UnitKind, MESSAGING_DEVICE_PATH, 17, 5, FormatUnitNode);
NODE_NAME(UnitName, u"Unit", ParseUnitNode);

NODE_KIND(SataKind, MESSAGING_DEVICE_PATH, 18, 10, FormatSataNode);
NODE_NAME(SataName, u"Sata", ParseSataNode);

NODE_KIND(SasExKind, MESSAGING_DEVICE_PATH, 22, 24, FormatSasExNode);
NODE_NAME(SasExName, u"SasEx", ParseSasExNode);

NODE_KIND(NvmeKind, MESSAGING_DEVICE_PATH, 23, 16, FormatNvmeNode);
NODE_NAME(NvmeName, u"NVMe", ParseNvmeNode);

NODE_KIND(UfsKind, MESSAGING_DEVICE_PATH, 25, 6, FormatUfsNode);
NODE_NAME(UfsName, u"UFS", ParseUfsNode);

NODE_KIND(SdKind, MESSAGING_DEVICE_PATH, 26, 5, FormatSdNode);
NODE_NAME(SdName, u"SD", ParseSdNode);

NODE_KIND(EmmcKind, MESSAGING_DEVICE_PATH, 29, 5, FormatEmmcNode);
NODE_NAME(EmmcName, u"eMMC", ParseEmmcNode);
