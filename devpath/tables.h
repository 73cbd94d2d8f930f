// The library's entry points: formatters keyed by node type and subtype, parsers keyed
// by node name, and the generic node name of each type (devpath/core/generic_node.h);
// and the minimum length of each node kind. The tables are built from the kinds and
// names the family headers declare (devpath/core/node_kind.h), in the orders below.
#pragma once
#include "devpath/core/generic_node.h"
#include "devpath/core/node_kind.h"
#include "devpath/nodes/hardware_acpi.h"
#include "devpath/nodes/media.h"
#include "devpath/nodes/messaging_network.h"
#include "devpath/nodes/messaging_storage.h"
#include "devpath/nodes/messaging_usb_uart.h"
#include "devpath/nodes/vendor.h"
#include "platform/uefi.h"

// The rows of the two tables in their fixed order: the image exports the tables, and
// their rows keep their places, so a new kind or name joins at the end of its list.
// Each list is expanded with a macro Row(Declaration) per row.
#define NODE_FORMATTER_ROWS(Row) \
  Row(PciKind) \
  Row(PcCardKind) \
  Row(MemoryMappedKind) \
  Row(HardwareVendorKind) \
  Row(ControllerKind) \
  Row(BmcKind) \
  Row(AcpiKind) \
  Row(AcpiExKind) \
  Row(AcpiAdrKind) \
  Row(AtaKind) \
  Row(ScsiKind) \
  Row(FibreKind) \
  Row(FibreExKind) \
  Row(SasExKind) \
  Row(NvmeKind) \
  Row(UfsKind) \
  Row(SdKind) \
  Row(EmmcKind) \
  Row(I1394Kind) \
  Row(UsbKind) \
  Row(UsbWwidKind) \
  Row(UnitKind) \
  Row(UsbClassKind) \
  Row(SataKind) \
  Row(I2oKind) \
  Row(MacKind) \
  Row(Ipv4Kind) \
  Row(Ipv6Kind) \
  Row(InfinibandKind) \
  Row(UartKind) \
  Row(MessagingVendorKind) \
  Row(IscsiKind) \
  Row(VlanKind) \
  Row(DnsKind) \
  Row(UriKind) \
  Row(BluetoothKind) \
  Row(WifiKind) \
  Row(BluetoothLeKind) \
  Row(HardDriveKind) \
  Row(CdromKind) \
  Row(MediaVendorKind) \
  Row(MediaProtocolKind) \
  Row(FilePathKind) \
  Row(FvKind) \
  Row(FvFileKind) \
  Row(OffsetRangeKind) \
  Row(RamDiskKind) \
  Row(BbsKind) \
  Row(EndInstanceKind)

#define NODE_PARSER_ROWS(Row) \
  Row(PathName) \
  Row(HardwarePathName) \
  Row(PciName) \
  Row(PcCardName) \
  Row(MemoryMappedName) \
  Row(VenHwName) \
  Row(ControllerName) \
  Row(BmcName) \
  Row(AcpiPathName) \
  Row(AcpiName) \
  Row(PciRootName) \
  Row(PcieRootName) \
  Row(FloppyName) \
  Row(KeyboardName) \
  Row(SerialName) \
  Row(ParallelPortName) \
  Row(AcpiExName) \
  Row(AcpiExpName) \
  Row(AcpiAdrName) \
  Row(MsgName) \
  Row(AtaName) \
  Row(ScsiName) \
  Row(FibreName) \
  Row(FibreExName) \
  Row(I1394Name) \
  Row(UsbName) \
  Row(I2oName) \
  Row(InfinibandName) \
  Row(VenMsgName) \
  Row(VenPcAnsiName) \
  Row(VenVt100Name) \
  Row(VenVt100PlusName) \
  Row(VenUtf8Name) \
  Row(UartFlowCtrlName) \
  Row(SasName) \
  Row(SasExName) \
  Row(NvmeName) \
  Row(UfsName) \
  Row(SdName) \
  Row(EmmcName) \
  Row(DebugPortName) \
  Row(MacName) \
  Row(Ipv4Name) \
  Row(Ipv6Name) \
  Row(UartName) \
  Row(UsbClassName) \
  Row(UsbAudioName) \
  Row(UsbCdcControlName) \
  Row(UsbHidName) \
  Row(UsbImageName) \
  Row(UsbPrinterName) \
  Row(UsbMassStorageName) \
  Row(UsbHubName) \
  Row(UsbCdcDataName) \
  Row(UsbSmartCardName) \
  Row(UsbVideoName) \
  Row(UsbDiagnosticName) \
  Row(UsbWirelessName) \
  Row(UsbDeviceFirmwareUpdateName) \
  Row(UsbIrdaBridgeName) \
  Row(UsbTestAndMeasurementName) \
  Row(UsbWwidName) \
  Row(UnitName) \
  Row(IscsiName) \
  Row(VlanName) \
  Row(DnsName) \
  Row(UriName) \
  Row(BluetoothName) \
  Row(WifiName) \
  Row(BluetoothLeName) \
  Row(MediaPathName) \
  Row(HardDriveName) \
  Row(CdromName) \
  Row(VenMediaName) \
  Row(MediaProtocolName) \
  Row(FvName) \
  Row(FvFileName) \
  Row(OffsetRangeName) \
  Row(RamDiskName) \
  Row(VirtualDiskName) \
  Row(VirtualCdName) \
  Row(PersistentVirtualDiskName) \
  Row(PersistentVirtualCdName) \
  Row(BbsPathName) \
  Row(BbsName) \
  Row(SataName)

#define NODE_ROW_COUNT_ONE(Declaration) +1
constexpr UINTN NodeFormatterCount = 0 NODE_FORMATTER_ROWS(NODE_ROW_COUNT_ONE);
constexpr UINTN NodeParserCount = 0 NODE_PARSER_ROWS(NODE_ROW_COUNT_ONE);

// Each table ends with an all-zero row. They keep C names so the image can export them.
extern "C" const NodeFormatterRow NodeFormatterTable[NodeFormatterCount + 1];
extern "C" const NodeParserRow NodeParserTable[NodeParserCount + 1];

// Every node kind, in NodeFormatterTable's order.
#define NODE_KIND_ADDRESS(Kind) &Kind,
inline constexpr const NodeKind* NodeKindTable[NodeFormatterCount] = {NODE_FORMATTER_ROWS(NODE_KIND_ADDRESS)};

// The shortest Length at which a node of Type and SubType prints in its kind's own form,
// as the kind declares it: a shorter node prints in the generic form. 0 when no kind has
// that type and subtype (the end of a whole path, 0x7F/0xFF, is one): such a node always
// prints in the generic form. A node at least this long still prints in the generic form
// where its kind's formatter finds its variable part malformed: an expanded ACPI, iSCSI
// or BBS node whose string has no 0 byte within Length, a file path whose text has no
// terminator, a USB WWID node with half a character, and, with AllowShortcuts, a
// messaging vendor node with the UART flow control or SAS GUID shorter than
// UartFlowControlLength or SasLength.
// Examples: (1, 1) -> 6 (Pci); (3, 10) -> 20 (VenMsg); (0x7F, 0xFF) -> 0.
inline UINT16 NodeMinimumLength(UINT8 Type, UINT8 SubType) {
  for (const NodeKind* Kind : NodeKindTable) {
    if (Kind->Type == Type && Kind->SubType == SubType) return Kind->MinimumLength;
  }
  return 0;
}
