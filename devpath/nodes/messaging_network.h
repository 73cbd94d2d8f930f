// Messaging network and wireless node kinds (all MESSAGING_DEVICE_PATH).
//
// Declared in the order of their blocks in messaging_network.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"

NODE_KIND(MacKind, MESSAGING_DEVICE_PATH, 11, 37, FormatMacNode);
NODE_NAME(MacName, u"MAC", ParseMacNode);

// Nodes written before the gateway and mask fields were added are 19 bytes; a node of
// the whole layout is Ipv4Length bytes, and nodes of 19 to 26 bytes end before them.
constexpr UINT16 Ipv4Length = 27;
NODE_KIND(Ipv4Kind, MESSAGING_DEVICE_PATH, 12, 19, FormatIpv4Node);
NODE_NAME(Ipv4Name, u"IPv4", ParseIpv4Node);

// Nodes written before the prefix length and gateway were added are 43 bytes; a node
// of the whole layout is Ipv6Length bytes, and nodes of 43 to 59 bytes end before them.
constexpr UINT16 Ipv6Length = 60;
NODE_KIND(Ipv6Kind, MESSAGING_DEVICE_PATH, 13, 43, FormatIpv6Node);
NODE_NAME(Ipv6Name, u"IPv6", ParseIpv6Node);

// The fixed fields plus the target name's 0 byte, which must lie within the node.
NODE_KIND(IscsiKind, MESSAGING_DEVICE_PATH, 19, 19, FormatIscsiNode);
NODE_NAME(IscsiName, u"iSCSI", ParseIscsiNode);

NODE_KIND(VlanKind, MESSAGING_DEVICE_PATH, 20, 6, FormatVlanNode);
NODE_NAME(VlanName, u"Vlan", ParseVlanNode);

NODE_KIND(DnsKind, MESSAGING_DEVICE_PATH, 31, 5, FormatDnsNode);
NODE_NAME(DnsName, u"Dns", ParseDnsNode);

NODE_KIND(UriKind, MESSAGING_DEVICE_PATH, 24, 4, FormatUriNode);
NODE_NAME(UriName, u"Uri", ParseUriNode);

NODE_KIND(BluetoothKind, MESSAGING_DEVICE_PATH, 27, 10, FormatBluetoothNode);
NODE_NAME(BluetoothName, u"Bluetooth", ParseBluetoothNode);

NODE_KIND(WifiKind, MESSAGING_DEVICE_PATH, 28, 36, FormatWifiNode);
NODE_NAME(WifiName, u"Wi-Fi", ParseWifiNode);

NODE_KIND(BluetoothLeKind, MESSAGING_DEVICE_PATH, 30, 11, FormatBluetoothLeNode);
NODE_NAME(BluetoothLeName, u"BluetoothLE", ParseBluetoothLeNode);
