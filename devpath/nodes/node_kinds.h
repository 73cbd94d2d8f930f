// Every node kind the dispatch tables name, by family: its subtype, its formatter and
// its parser, in the order of the blocks in the family's file; and the few routines one
// family shares with another. Lengths and field offsets stay in the family's file.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/node_routines.h"
#include "devpath/core/text_buffer.h"
#include "platform/uefi.h"

// ---- Hardware and ACPI nodes (hardware_acpi.cpp) -------------------------------------

constexpr UINT8 PciSubType = 1;  // HARDWARE_DEVICE_PATH
NODE_FORMATTER(FormatPciNode);
NODE_PARSER(ParsePciNode);

constexpr UINT8 PcCardSubType = 2;  // HARDWARE_DEVICE_PATH
NODE_FORMATTER(FormatPcCardNode);
NODE_PARSER(ParsePcCardNode);

constexpr UINT8 MemoryMappedSubType = 3;  // HARDWARE_DEVICE_PATH
NODE_FORMATTER(FormatMemoryMappedNode);
NODE_PARSER(ParseMemoryMappedNode);

constexpr UINT8 ControllerSubType = 5;  // HARDWARE_DEVICE_PATH
NODE_FORMATTER(FormatControllerNode);
NODE_PARSER(ParseControllerNode);

constexpr UINT8 BmcSubType = 6;  // HARDWARE_DEVICE_PATH
NODE_FORMATTER(FormatBmcNode);
NODE_PARSER(ParseBmcNode);

constexpr UINT8 AcpiSubType = 1;  // ACPI_DEVICE_PATH
NODE_FORMATTER(FormatAcpiNode);
NODE_PARSER(ParseAcpiNode);
NODE_PARSER(ParsePciRootNode);
NODE_PARSER(ParsePcieRootNode);
NODE_PARSER(ParseFloppyNode);
NODE_PARSER(ParseKeyboardNode);
NODE_PARSER(ParseSerialNode);
NODE_PARSER(ParseParallelPortNode);

constexpr UINT8 AcpiExSubType = 2;  // ACPI_DEVICE_PATH
NODE_FORMATTER(FormatAcpiExNode);
NODE_PARSER(ParseAcpiExNode);
NODE_PARSER(ParseAcpiExpNode);

constexpr UINT8 AcpiAdrSubType = 3;  // ACPI_DEVICE_PATH
NODE_FORMATTER(FormatAcpiAdrNode);
NODE_PARSER(ParseAcpiAdrNode);

// ---- Vendor-defined nodes (vendor.cpp) ---------------------------------------------

// The SAS device-and-topology word, shared by the SAS vendor node and the SasEx node.
// AppendSasTopology appends its text ("NoTopology,0,0,0", "0x3,0,0,0" or
// "SATA,External,Expanded,0x2") without a trailing comma.
void AppendSasTopology(PathTextBuffer* Buffer, UINT16 Topology);
// Builds the word from the device kind, location, connection and drive bay texts.
UINT16 SasTopologyFromText(const CHAR16* DeviceKind, const CHAR16* Location, const CHAR16* Connection,
                           const CHAR16* DriveBay);

// The messaging vendor nodes with a GUID of their own print through FormatVendorNode.
NODE_PARSER(ParseVenPcAnsiNode);
NODE_PARSER(ParseVenVt100Node);
NODE_PARSER(ParseVenVt100PlusNode);
NODE_PARSER(ParseVenUtf8Node);
NODE_PARSER(ParseDebugPortNode);
NODE_PARSER(ParseUartFlowCtrlNode);
NODE_PARSER(ParseSasNode);

// One formatter serves the three vendor node kinds.
constexpr UINT8 HardwareVendorSubType = 4;    // HARDWARE_DEVICE_PATH
constexpr UINT8 MessagingVendorSubType = 10;  // MESSAGING_DEVICE_PATH
constexpr UINT8 MediaVendorSubType = 3;       // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatVendorNode);
NODE_PARSER(ParseVenHwNode);
NODE_PARSER(ParseVenMsgNode);
NODE_PARSER(ParseVenMediaNode);

// ---- Messaging storage and bus nodes (messaging_storage.cpp; MESSAGING_DEVICE_PATH) ----

// Appends the eight bytes at Offset of the node as sixteen hexadecimal digits in stored
// order: the text of a most-significant-byte-first field (FibreEx, SasEx, the iSCSI
// logical unit), every leading zero included. 00 .. 00 05 -> "0000000000000005".
void AppendBigEndianField(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset);

constexpr UINT8 AtaSubType = 1;
NODE_FORMATTER(FormatAtaNode);
NODE_PARSER(ParseAtaNode);

constexpr UINT8 ScsiSubType = 2;
NODE_FORMATTER(FormatScsiNode);
NODE_PARSER(ParseScsiNode);

constexpr UINT8 FibreSubType = 3;
NODE_FORMATTER(FormatFibreNode);
NODE_PARSER(ParseFibreNode);

constexpr UINT8 FibreExSubType = 21;
NODE_FORMATTER(FormatFibreExNode);
NODE_PARSER(ParseFibreExNode);

constexpr UINT8 I1394SubType = 4;
NODE_FORMATTER(FormatI1394Node);
NODE_PARSER(ParseI1394Node);

constexpr UINT8 I2oSubType = 6;
NODE_FORMATTER(FormatI2oNode);
NODE_PARSER(ParseI2oNode);

constexpr UINT8 InfinibandSubType = 9;
NODE_FORMATTER(FormatInfinibandNode);
NODE_PARSER(ParseInfinibandNode);

constexpr UINT8 UnitSubType = 17;
NODE_FORMATTER(FormatUnitNode);
NODE_PARSER(ParseUnitNode);

constexpr UINT8 SataSubType = 18;
NODE_FORMATTER(FormatSataNode);
NODE_PARSER(ParseSataNode);

constexpr UINT8 SasExSubType = 22;
NODE_FORMATTER(FormatSasExNode);
NODE_PARSER(ParseSasExNode);

constexpr UINT8 NvmeSubType = 23;
NODE_FORMATTER(FormatNvmeNode);
NODE_PARSER(ParseNvmeNode);

constexpr UINT8 UfsSubType = 25;
NODE_FORMATTER(FormatUfsNode);
NODE_PARSER(ParseUfsNode);

constexpr UINT8 SdSubType = 26;
NODE_FORMATTER(FormatSdNode);
NODE_PARSER(ParseSdNode);

constexpr UINT8 EmmcSubType = 29;
NODE_FORMATTER(FormatEmmcNode);
NODE_PARSER(ParseEmmcNode);

// ---- Messaging USB and UART nodes (messaging_usb_uart.cpp; MESSAGING_DEVICE_PATH) -----

constexpr UINT8 UsbSubType = 5;
NODE_FORMATTER(FormatUsbNode);
NODE_PARSER(ParseUsbNode);

constexpr UINT8 UsbClassSubType = 15;
NODE_FORMATTER(FormatUsbClassNode);
NODE_PARSER(ParseUsbClassTextNode);  // "UsbClass": the class comes from the text
NODE_PARSER(ParseUsbAudioNode);
NODE_PARSER(ParseUsbCdcControlNode);
NODE_PARSER(ParseUsbHidNode);
NODE_PARSER(ParseUsbImageNode);
NODE_PARSER(ParseUsbPrinterNode);
NODE_PARSER(ParseUsbMassStorageNode);
NODE_PARSER(ParseUsbHubNode);
NODE_PARSER(ParseUsbCdcDataNode);
NODE_PARSER(ParseUsbSmartCardNode);
NODE_PARSER(ParseUsbVideoNode);
NODE_PARSER(ParseUsbDiagnosticNode);
NODE_PARSER(ParseUsbWirelessNode);
NODE_PARSER(ParseUsbDeviceFirmwareUpdateNode);
NODE_PARSER(ParseUsbIrdaBridgeNode);
NODE_PARSER(ParseUsbTestAndMeasurementNode);

constexpr UINT8 UsbWwidSubType = 16;
NODE_FORMATTER(FormatUsbWwidNode);
NODE_PARSER(ParseUsbWwidNode);

constexpr UINT8 UartSubType = 14;
NODE_FORMATTER(FormatUartNode);
NODE_PARSER(ParseUartNode);

// ---- Messaging network and wireless nodes (messaging_network.cpp; MESSAGING_DEVICE_PATH)

constexpr UINT8 MacSubType = 11;
NODE_FORMATTER(FormatMacNode);
NODE_PARSER(ParseMacNode);

constexpr UINT8 Ipv4SubType = 12;
NODE_FORMATTER(FormatIpv4Node);
NODE_PARSER(ParseIpv4Node);

constexpr UINT8 Ipv6SubType = 13;
NODE_FORMATTER(FormatIpv6Node);
NODE_PARSER(ParseIpv6Node);

constexpr UINT8 IscsiSubType = 19;
NODE_FORMATTER(FormatIscsiNode);
NODE_PARSER(ParseIscsiNode);

constexpr UINT8 VlanSubType = 20;
NODE_FORMATTER(FormatVlanNode);
NODE_PARSER(ParseVlanNode);

constexpr UINT8 DnsSubType = 31;
NODE_FORMATTER(FormatDnsNode);
NODE_PARSER(ParseDnsNode);

constexpr UINT8 UriSubType = 24;
NODE_FORMATTER(FormatUriNode);
NODE_PARSER(ParseUriNode);

constexpr UINT8 BluetoothSubType = 27;
NODE_FORMATTER(FormatBluetoothNode);
NODE_PARSER(ParseBluetoothNode);

constexpr UINT8 WifiSubType = 28;
NODE_FORMATTER(FormatWifiNode);
NODE_PARSER(ParseWifiNode);

constexpr UINT8 BluetoothLeSubType = 30;
NODE_FORMATTER(FormatBluetoothLeNode);
NODE_PARSER(ParseBluetoothLeNode);

// ---- Media, BBS and end nodes (media.cpp) --------------------------------------------

constexpr UINT8 HardDriveSubType = 1;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatHardDriveNode);
NODE_PARSER(ParseHardDriveNode);

constexpr UINT8 CdromSubType = 2;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatCdromNode);
NODE_PARSER(ParseCdromNode);

constexpr UINT8 FilePathSubType = 4;  // MEDIA_DEVICE_PATH; no parser: a path text is its own node
NODE_FORMATTER(FormatFilePathNode);

constexpr UINT8 MediaProtocolSubType = 5;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatMediaProtocolNode);
NODE_PARSER(ParseMediaProtocolNode);

constexpr UINT8 FvFileSubType = 6;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatFvFileNode);
NODE_PARSER(ParseFvFileNode);

constexpr UINT8 FvSubType = 7;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatFvNode);
NODE_PARSER(ParseFvNode);

constexpr UINT8 OffsetRangeSubType = 8;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatOffsetNode);
NODE_PARSER(ParseOffsetNode);

constexpr UINT8 RamDiskSubType = 9;  // MEDIA_DEVICE_PATH
NODE_FORMATTER(FormatRamDiskNode);
NODE_PARSER(ParseRamDiskNode);
NODE_PARSER(ParseVirtualDiskNode);
NODE_PARSER(ParseVirtualCdNode);
NODE_PARSER(ParsePersistentVirtualDiskNode);
NODE_PARSER(ParsePersistentVirtualCdNode);

constexpr UINT8 BbsSubType = 1;  // BBS_DEVICE_PATH
NODE_FORMATTER(FormatBbsNode);
NODE_PARSER(ParseBbsNode);

// END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE; no parser: "," ends an instance.
NODE_FORMATTER(FormatEndInstanceNode);
