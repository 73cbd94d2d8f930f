// Every node formatter and parser the dispatch tables name, by node family, and the
// few routines one family shares with another.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/tables.h"
#include "devpath/core/text_buffer.h"

#define NODE_FORMATTER(Name)                                                                \
  void EFIAPI Name(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly, \
                   BOOLEAN AllowShortcuts)
#define NODE_PARSER(Name) EFI_DEVICE_PATH_PROTOCOL* EFIAPI Name(CHAR16* Text)

// Generic nodes (devpath/core/generic_node.cpp).
EFI_DEVICE_PATH_PROTOCOL* ParseGenericNode(UINT8 Type, CHAR16* Text);
NODE_PARSER(ParsePathNode);
NODE_PARSER(ParseHardwarePathNode);
NODE_PARSER(ParseAcpiPathNode);
NODE_PARSER(ParseMsgNode);
NODE_PARSER(ParseMediaPathNode);
NODE_PARSER(ParseBbsPathNode);

// Hardware and ACPI nodes (hardware_acpi.cpp).
NODE_FORMATTER(FormatPciNode);
NODE_FORMATTER(FormatPcCardNode);
NODE_FORMATTER(FormatMemoryMappedNode);
NODE_FORMATTER(FormatControllerNode);
NODE_FORMATTER(FormatBmcNode);
NODE_FORMATTER(FormatAcpiNode);
NODE_FORMATTER(FormatAcpiExNode);
NODE_FORMATTER(FormatAcpiAdrNode);
NODE_PARSER(ParsePciNode);
NODE_PARSER(ParsePcCardNode);
NODE_PARSER(ParseMemoryMappedNode);
NODE_PARSER(ParseControllerNode);
NODE_PARSER(ParseBmcNode);
NODE_PARSER(ParseAcpiNode);
NODE_PARSER(ParsePciRootNode);
NODE_PARSER(ParsePcieRootNode);
NODE_PARSER(ParseFloppyNode);
NODE_PARSER(ParseKeyboardNode);
NODE_PARSER(ParseSerialNode);
NODE_PARSER(ParseParallelPortNode);
NODE_PARSER(ParseAcpiExNode);
NODE_PARSER(ParseAcpiExpNode);
NODE_PARSER(ParseAcpiAdrNode);

// Vendor-defined nodes (vendor.cpp).
NODE_FORMATTER(FormatVendorNode);
NODE_PARSER(ParseVenHwNode);
NODE_PARSER(ParseVenMsgNode);
NODE_PARSER(ParseVenMediaNode);
NODE_PARSER(ParseVenPcAnsiNode);
NODE_PARSER(ParseVenVt100Node);
NODE_PARSER(ParseVenVt100PlusNode);
NODE_PARSER(ParseVenUtf8Node);
NODE_PARSER(ParseUartFlowCtrlNode);
NODE_PARSER(ParseSasNode);
NODE_PARSER(ParseDebugPortNode);
// The SAS device-and-topology word, shared by the SAS vendor node and the SasEx node.
// AppendSasTopology appends its text ("NoTopology,0,0,0", "0x3,0,0,0" or
// "SATA,External,Expanded,0x2") without a trailing comma.
void AppendSasTopology(PathTextBuffer* Buffer, UINT16 Topology);
// Builds the word from the device kind, location, connection and drive bay texts.
UINT16 SasTopologyFromText(const CHAR16* DeviceKind, const CHAR16* Location, const CHAR16* Connection,
                           const CHAR16* DriveBay);

// Messaging storage and bus nodes (messaging_storage.cpp).
NODE_FORMATTER(FormatAtaNode);
NODE_FORMATTER(FormatScsiNode);
NODE_FORMATTER(FormatFibreNode);
NODE_FORMATTER(FormatFibreExNode);
NODE_FORMATTER(FormatSasExNode);
NODE_FORMATTER(FormatNvmeNode);
NODE_FORMATTER(FormatUfsNode);
NODE_FORMATTER(FormatSdNode);
NODE_FORMATTER(FormatEmmcNode);
NODE_FORMATTER(FormatI1394Node);
NODE_FORMATTER(FormatUnitNode);
NODE_FORMATTER(FormatSataNode);
NODE_FORMATTER(FormatI2oNode);
NODE_FORMATTER(FormatInfinibandNode);
NODE_PARSER(ParseAtaNode);
NODE_PARSER(ParseScsiNode);
NODE_PARSER(ParseFibreNode);
NODE_PARSER(ParseFibreExNode);
NODE_PARSER(ParseI1394Node);
NODE_PARSER(ParseI2oNode);
NODE_PARSER(ParseInfinibandNode);
NODE_PARSER(ParseSasExNode);
NODE_PARSER(ParseNvmeNode);
NODE_PARSER(ParseUfsNode);
NODE_PARSER(ParseSdNode);
NODE_PARSER(ParseEmmcNode);
NODE_PARSER(ParseUnitNode);
NODE_PARSER(ParseSataNode);
// Appends the eight bytes at Offset of the node as sixteen hexadecimal digits in stored
// order: the text of a most-significant-byte-first field (FibreEx, SasEx, the iSCSI
// logical unit), every leading zero included. 00 .. 00 05 -> "0000000000000005".
void AppendBigEndianField(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset);

// Messaging USB and UART nodes (messaging_usb_uart.cpp).
NODE_FORMATTER(FormatUsbNode);
NODE_FORMATTER(FormatUsbWwidNode);
NODE_FORMATTER(FormatUsbClassNode);
NODE_FORMATTER(FormatUartNode);
NODE_PARSER(ParseUsbNode);
NODE_PARSER(ParseUartNode);
NODE_PARSER(ParseUsbWwidNode);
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

// Messaging network and wireless nodes (messaging_network.cpp).
NODE_FORMATTER(FormatMacNode);
NODE_FORMATTER(FormatIpv4Node);
NODE_FORMATTER(FormatIpv6Node);
NODE_FORMATTER(FormatIscsiNode);
NODE_FORMATTER(FormatVlanNode);
NODE_FORMATTER(FormatDnsNode);
NODE_FORMATTER(FormatUriNode);
NODE_FORMATTER(FormatBluetoothNode);
NODE_FORMATTER(FormatWifiNode);
NODE_FORMATTER(FormatBluetoothLeNode);
NODE_PARSER(ParseMacNode);
NODE_PARSER(ParseIpv4Node);
NODE_PARSER(ParseIpv6Node);
NODE_PARSER(ParseIscsiNode);
NODE_PARSER(ParseVlanNode);
NODE_PARSER(ParseDnsNode);
NODE_PARSER(ParseUriNode);
NODE_PARSER(ParseBluetoothNode);
NODE_PARSER(ParseWifiNode);
NODE_PARSER(ParseBluetoothLeNode);

// Media, BBS and end nodes (media.cpp).
NODE_FORMATTER(FormatHardDriveNode);
NODE_FORMATTER(FormatCdromNode);
NODE_FORMATTER(FormatMediaProtocolNode);
NODE_FORMATTER(FormatFilePathNode);
NODE_FORMATTER(FormatFvNode);
NODE_FORMATTER(FormatFvFileNode);
NODE_FORMATTER(FormatOffsetNode);
NODE_FORMATTER(FormatRamDiskNode);
NODE_FORMATTER(FormatBbsNode);
NODE_FORMATTER(FormatEndInstanceNode);
NODE_PARSER(ParseHardDriveNode);
NODE_PARSER(ParseCdromNode);
NODE_PARSER(ParseMediaProtocolNode);
NODE_PARSER(ParseFvNode);
NODE_PARSER(ParseFvFileNode);
NODE_PARSER(ParseOffsetNode);
NODE_PARSER(ParseRamDiskNode);
NODE_PARSER(ParseVirtualDiskNode);
NODE_PARSER(ParseVirtualCdNode);
NODE_PARSER(ParsePersistentVirtualDiskNode);
NODE_PARSER(ParsePersistentVirtualCdNode);
NODE_PARSER(ParseBbsNode);
