// Vendor-defined node kinds.
//
// Declared in the order of their blocks in vendor.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"
#include "devpath/core/text_buffer.h"

// The header, the vendor GUID, then vendor bytes: the layout the three vendor kinds
// share, and the shortest Length of the two vendor GUIDs whose nodes print in a form of
// their own (a shorter one prints in the generic form).
constexpr UINT16 VendorMinimumLength = 20;
constexpr UINT16 UartFlowControlLength = 24;
constexpr UINT16 SasLength = 44;

// The SAS device-and-topology word, shared by the SAS vendor node and the SasEx node.
// AppendSasTopology appends its text ("NoTopology,0,0,0", "0x3,0,0,0" or
// "SATA,External,Expanded,0x2") without a trailing comma.
void AppendSasTopology(PathTextBuffer* Buffer, UINT16 Topology);
// Builds the word from the device kind, location, connection and drive bay texts.
UINT16 SasTopologyFromText(const CHAR16* DeviceKind, const CHAR16* Location, const CHAR16* Connection,
                           const CHAR16* DriveBay);

// One formatter serves the three vendor kinds.
NODE_KIND(HardwareVendorKind, HARDWARE_DEVICE_PATH, 4, VendorMinimumLength, FormatVendorNode);
NODE_NAME(VenHwName, u"VenHw", ParseVenHwNode);

// The names after "VenMsg" build nodes with a vendor GUID of their own.
NODE_KIND(MessagingVendorKind, MESSAGING_DEVICE_PATH, 10, VendorMinimumLength, FormatVendorNode);
NODE_NAME(VenMsgName, u"VenMsg", ParseVenMsgNode);
NODE_NAME(VenPcAnsiName, u"VenPcAnsi", ParseVenPcAnsiNode);
NODE_NAME(VenVt100Name, u"VenVt100", ParseVenVt100Node);
NODE_NAME(VenVt100PlusName, u"VenVt100Plus", ParseVenVt100PlusNode);
NODE_NAME(VenUtf8Name, u"VenUtf8", ParseVenUtf8Node);
NODE_NAME(UartFlowCtrlName, u"UartFlowCtrl", ParseUartFlowCtrlNode);
NODE_NAME(SasName, u"SAS", ParseSasNode);
NODE_NAME(DebugPortName, u"DebugPort", ParseDebugPortNode);

NODE_KIND(MediaVendorKind, MEDIA_DEVICE_PATH, 3, VendorMinimumLength, FormatVendorNode);
NODE_NAME(VenMediaName, u"VenMedia", ParseVenMediaNode);
