// Messaging network and wireless nodes: MAC, IPv4, IPv6, iSCSI, VLAN, DNS, URI,
// Bluetooth, Wi-Fi and Bluetooth LE, their layouts, formatters and parsers.
#include "base/memory.h"
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/node_kinds.h"
#include "platform/service_tables.h"
#include "platform/uefi.h"

// Messaging subtypes of this family.
#define MSG_MAC_ADDR_DP 0x0B
#define MSG_IPv4_DP 0x0C
#define MSG_IPv6_DP 0x0D
#define MSG_ISCSI_DP 0x13
#define MSG_VLAN_DP 0x14
#define MSG_URI_DP 0x18
#define MSG_BLUETOOTH_DP 0x1B
#define MSG_WIFI_DP 0x1C
#define MSG_BLUETOOTH_LE_DP 0x1E
#define MSG_DNS_DP 0x1F

// MAC address node: 32 address bytes, then the interface type.
#define MacAddressOffset 4u
#define MacAddressSize 32u
#define MacInterfaceTypeOffset 36u
#define MacNodeLength 37u
// Interface types 0 and 1 carry a 6-byte address; every other type uses all 32 bytes.
#define MacShortAddressSize 6u

// IPv4 node. Nodes of 19 to 26 bytes end before the gateway and subnet mask.
#define Ipv4LocalAddressOffset 4u
#define Ipv4RemoteAddressOffset 8u
#define Ipv4ProtocolOffset 16u
#define Ipv4StaticAddressOffset 18u
#define Ipv4GatewayOffset 19u
#define Ipv4SubnetMaskOffset 23u
#define Ipv4ShortNodeLength 19u
#define Ipv4NodeLength 27u

// IPv6 node. Nodes of 43 to 59 bytes end before the prefix length and gateway.
#define Ipv6LocalAddressOffset 4u
#define Ipv6RemoteAddressOffset 20u
#define Ipv6ProtocolOffset 40u
#define Ipv6AddressOriginOffset 42u
#define Ipv6PrefixLengthOffset 43u
#define Ipv6GatewayOffset 44u
#define Ipv6ShortNodeLength 43u
#define Ipv6NodeLength 60u
#define Ipv6AddressSize 16u

// iSCSI node: the fixed fields, then the target name and its 0 byte.
#define IscsiNetworkProtocolOffset 4u
#define IscsiLoginOptionsOffset 6u
#define IscsiLogicalUnitOffset 8u
#define IscsiPortalGroupTagOffset 16u
#define IscsiTargetNameOffset 18u
#define IscsiFixedLength 19u  // the fixed fields plus the name's 0 byte
// Login option bits.
#define IscsiHeaderDigestCrc32c 0x0002u
#define IscsiDataDigestCrc32c 0x0008u
#define IscsiAuthenticationNone 0x0800u
#define IscsiAuthenticationChapUni 0x1000u

#define VlanIdOffset 4u
#define VlanNodeLength 6u

#define UriOffset 4u
// The longest URI a node can carry: 4 + 65531 is the largest 16-bit Length.
#define UriMaximumLength (NodeMaximumLength - UriOffset)

#define BluetoothAddressOffset 4u
#define BluetoothAddressSize 6u
#define BluetoothNodeLength 10u
#define BluetoothLeAddressTypeOffset 10u
#define BluetoothLeNodeLength 11u

#define WifiSsidOffset 4u
#define WifiSsidSize 32u
#define WifiNodeLength 36u

// DNS node: the address kind, then one 16-byte entry per server.
#define DnsAddressKindOffset 4u
#define DnsEntriesOffset 5u
#define DnsEntrySize 16u
#define DnsAddressKindIpv4 0u
#define DnsAddressKindIpv6 1u

#define IpProtocolTcp 6u
#define IpProtocolUdp 17u

// Characters of a NUL-terminated wide text.
static UINTN WideTextLength(const CHAR16* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Appends the 16-byte IPv6 address as eight groups of four upper-case hexadecimal
// digits joined by ':', 39 characters, with no zero-group compression and no dropped
// leading zeros. Example: ::1 -> 0000:0000:0000:0000:0000:0000:0000:0001.
static void AppendIpv6Address(PathTextBuffer* Buffer, const UINT8* Address) {
  AppendFormatted(Buffer, u"%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x",
                  Address[0], Address[1], Address[2], Address[3], Address[4], Address[5], Address[6], Address[7],
                  Address[8], Address[9], Address[10], Address[11], Address[12], Address[13], Address[14],
                  Address[15]);
}

// Appends a 4-byte IPv4 address in dotted decimal.
static void AppendIpv4Address(PathTextBuffer* Buffer, const UINT8* Address) {
  AppendFormatted(Buffer, u"%d.%d.%d.%d", Address[0], Address[1], Address[2], Address[3]);
}

// The IP protocol of one parameter: exactly "UDP" is 17, exactly "TCP" is 6, any other
// text its number (so "udp" in lower case is 0, "0x11" is 17). Callers keep 16 bits.
static UINT64 ProtocolFromText(const CHAR16* Text) {
  if (TextIsKeyword(Text, u"UDP")) {
    return IpProtocolUdp;
  }
  if (TextIsKeyword(Text, u"TCP")) {
    return IpProtocolTcp;
  }
  return TextToNumber(Text);
}

// Appends ",TCP", ",UDP" or ",0x<protocol>".
static void AppendProtocol(PathTextBuffer* Buffer, UINT16 Protocol) {
  if (Protocol == IpProtocolTcp) {
    AppendFormatted(Buffer, u",TCP");
  } else if (Protocol == IpProtocolUdp) {
    AppendFormatted(Buffer, u",UDP");
  } else {
    AppendFormatted(Buffer, u",0x%x", static_cast<UINT32>(Protocol));
  }
}

// Formats MAC(<address>,0x<type>): 12 address digits for interface types 0 and 1,
// 64 for every other type. Example: 00A0C9112233, type 1 -> MAC(00A0C9112233,0x1).
NODE_FORMATTER(FormatMacNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, MacNodeLength)) {
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  UINT8 InterfaceType = Bytes[MacInterfaceTypeOffset];
  UINTN AddressSize = InterfaceType <= 1 ? MacShortAddressSize : MacAddressSize;
  AppendFormatted(Buffer, u"MAC(");
  for (UINTN Index = 0; Index < AddressSize; Index++) {
    AppendFormatted(Buffer, u"%02x", Bytes[MacAddressOffset + Index]);
  }
  AppendFormatted(Buffer, u",0x%x)", InterfaceType);
}

// Parses MAC(address,type). The interface type decides how many digits the address
// needs (12 for types 0 and 1, else 64); an address with fewer digits, or a non-digit
// among them, stays zero, and digits beyond them are ignored.
NODE_PARSER(ParseMacNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* InterfaceTypeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, MacNodeLength);
  if (Node == NULL) {
    return NULL;
  }
  UINT8 InterfaceType = static_cast<UINT8>(TextToNumber(InterfaceTypeText));
  UINTN AddressSize = InterfaceType <= 1 ? MacShortAddressSize : MacAddressSize;
  NodeBytes(Node)[MacInterfaceTypeOffset] = InterfaceType;
  HexTextToBytes(AddressText, 2 * AddressSize, NodeBytes(Node) + MacAddressOffset, AddressSize);
  return Node;
}

// Formats IPv4(remote,protocol,Static|DHCP,local[,gateway,mask]); with DisplayOnly only
// IPv4(remote). Gateway and mask print only for a node of exactly 27 bytes; nodes of 19
// to 26 bytes print without them, shorter ones in the generic form. Ports never print.
NODE_FORMATTER(FormatIpv4Node) {
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, Ipv4ShortNodeLength)) {
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  AppendFormatted(Buffer, u"IPv4(");
  AppendIpv4Address(Buffer, Bytes + Ipv4RemoteAddressOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u")");
    return;
  }
  AppendProtocol(Buffer, ReadNodeUint16(Node, Ipv4ProtocolOffset));
  AppendFormatted(Buffer, u",%s,", Bytes[Ipv4StaticAddressOffset] != 0 ? u"Static" : u"DHCP");
  AppendIpv4Address(Buffer, Bytes + Ipv4LocalAddressOffset);
  if (NodeLength(Node) == Ipv4NodeLength) {
    AppendFormatted(Buffer, u",");
    AppendIpv4Address(Buffer, Bytes + Ipv4GatewayOffset);
    AppendFormatted(Buffer, u",");
    AppendIpv4Address(Buffer, Bytes + Ipv4SubnetMaskOffset);
  }
  AppendFormatted(Buffer, u")");
}

// Parses IPv4(remote,protocol,type,local,gateway,mask). Only "Static" marks the
// address static; gateway and mask are stored only when both are given; an address
// that does not convert stays zero; ports stay 0.
NODE_PARSER(ParseIpv4Node) {
  CHAR16* Cursor = Text;
  CHAR16* RemoteText = TakeParameter(&Cursor);
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  CHAR16* TypeText = TakeParameter(&Cursor);
  CHAR16* LocalText = TakeParameter(&Cursor);
  CHAR16* GatewayText = TakeParameter(&Cursor);
  CHAR16* MaskText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Ipv4NodeLength);
  if (Node == NULL) {
    return NULL;
  }
  UINT8* Bytes = NodeBytes(Node);
  TextToIpv4(RemoteText, Bytes + Ipv4RemoteAddressOffset);
  WriteNodeUint16(Node, Ipv4ProtocolOffset, static_cast<UINT16>(ProtocolFromText(ProtocolText)));
  Bytes[Ipv4StaticAddressOffset] = TextIsKeyword(TypeText, u"Static") ? 1 : 0;
  TextToIpv4(LocalText, Bytes + Ipv4LocalAddressOffset);
  if (GatewayText[0] != 0 && MaskText[0] != 0) {
    TextToIpv4(GatewayText, Bytes + Ipv4GatewayOffset);
    TextToIpv4(MaskText, Bytes + Ipv4SubnetMaskOffset);
  }
  return Node;
}

// Formats IPv6(remote,protocol,origin,local[,0x<prefix>,gateway]); with DisplayOnly
// only IPv6(remote). Prefix length and gateway print only for a node of exactly 60
// bytes; nodes of 43 to 59 bytes print without them, shorter ones in the generic form.
NODE_FORMATTER(FormatIpv6Node) {
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, Ipv6ShortNodeLength)) {
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  AppendFormatted(Buffer, u"IPv6(");
  AppendIpv6Address(Buffer, Bytes + Ipv6RemoteAddressOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u")");
    return;
  }
  AppendProtocol(Buffer, ReadNodeUint16(Node, Ipv6ProtocolOffset));
  UINT8 Origin = Bytes[Ipv6AddressOriginOffset];
  if (Origin == 0) {
    AppendFormatted(Buffer, u",Static,");
  } else if (Origin == 1) {
    AppendFormatted(Buffer, u",StatelessAutoConfigure,");
  } else {
    AppendFormatted(Buffer, u",StatefulAutoConfigure,");
  }
  AppendIpv6Address(Buffer, Bytes + Ipv6LocalAddressOffset);
  if (NodeLength(Node) == Ipv6NodeLength) {
    AppendFormatted(Buffer, u",0x%x,", Bytes[Ipv6PrefixLengthOffset]);
    AppendIpv6Address(Buffer, Bytes + Ipv6GatewayOffset);
  }
  AppendFormatted(Buffer, u")");
}

// Parses IPv6(remote,protocol,origin,local,prefix,gateway). The origin is 0 for
// "Static", 1 for "StatelessAutoConfigure" and 2 for any other text; prefix length and
// gateway are stored only when both are given; an address that does not convert stays
// zero; ports stay 0.
NODE_PARSER(ParseIpv6Node) {
  CHAR16* Cursor = Text;
  CHAR16* RemoteText = TakeParameter(&Cursor);
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  CHAR16* OriginText = TakeParameter(&Cursor);
  CHAR16* LocalText = TakeParameter(&Cursor);
  CHAR16* PrefixText = TakeParameter(&Cursor);
  CHAR16* GatewayText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Ipv6NodeLength);
  if (Node == NULL) {
    return NULL;
  }
  UINT8* Bytes = NodeBytes(Node);
  TextToIpv6(RemoteText, Bytes + Ipv6RemoteAddressOffset);
  WriteNodeUint16(Node, Ipv6ProtocolOffset, static_cast<UINT16>(ProtocolFromText(ProtocolText)));
  if (TextIsKeyword(OriginText, u"Static")) {
    Bytes[Ipv6AddressOriginOffset] = 0;
  } else if (TextIsKeyword(OriginText, u"StatelessAutoConfigure")) {
    Bytes[Ipv6AddressOriginOffset] = 1;
  } else {
    Bytes[Ipv6AddressOriginOffset] = 2;
  }
  TextToIpv6(LocalText, Bytes + Ipv6LocalAddressOffset);
  if (PrefixText[0] != 0 && GatewayText[0] != 0) {
    TextToIpv6(GatewayText, Bytes + Ipv6GatewayOffset);
    Bytes[Ipv6PrefixLengthOffset] = static_cast<UINT8>(TextToNumber(PrefixText));
  }
  return Node;
}

// Formats iSCSI(name,0x<tag>,0x<16 LUN digits>,header,data,authentication,protocol).
// The logical unit number is stored most significant byte first, so its bytes print
// in order as the number. A node whose name has no 0 byte within Length prints in the
// generic form.
NODE_FORMATTER(FormatIscsiNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  UINTN NameLength = 0;
  if (!NodeHasLayout(Buffer, Node, IscsiFixedLength)) {
    return;
  }
  if (!NodeNarrowTextLength(Node, IscsiTargetNameOffset, &NameLength)) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  UINT16 Options = ReadNodeUint16(Node, IscsiLoginOptionsOffset);
  const CHAR16* Authentication = (Options & IscsiAuthenticationNone) != 0      ? u"None"
                                 : (Options & IscsiAuthenticationChapUni) != 0 ? u"CHAP_UNI"
                                                                               : u"CHAP_BI";
  AppendFormatted(Buffer, u"iSCSI(%a,0x%x,0x", reinterpret_cast<const CHAR8*>(Bytes + IscsiTargetNameOffset),
                  static_cast<UINT32>(ReadNodeUint16(Node, IscsiPortalGroupTagOffset)));
  AppendBigEndianField(Buffer, Node, IscsiLogicalUnitOffset);
  AppendFormatted(Buffer, u",%s,%s,%s,%s)", (Options & IscsiHeaderDigestCrc32c) != 0 ? u"CRC32C" : u"None",
                  (Options & IscsiDataDigestCrc32c) != 0 ? u"CRC32C" : u"None", Authentication,
                  ReadNodeUint16(Node, IscsiNetworkProtocolOffset) == 0 ? u"TCP" : u"reserved");
}

// Parses iSCSI(name,tag,lun,header,data,authentication,protocol). The name is stored
// as 8-bit characters and a 0 byte; a name too long for a 16-bit node Length (more
// than 65516 characters) gives NULL. Only the exact words CRC32C, None and CHAP_UNI set
// option bits; the protocol is TCP (0) when empty or "TCP", else reserved (1).
NODE_PARSER(ParseIscsiNode) {
  CHAR16* Cursor = Text;
  CHAR16* NameText = TakeParameter(&Cursor);
  CHAR16* TagText = TakeParameter(&Cursor);
  CHAR16* LunText = TakeParameter(&Cursor);
  CHAR16* HeaderDigestText = TakeParameter(&Cursor);
  CHAR16* DataDigestText = TakeParameter(&Cursor);
  CHAR16* AuthenticationText = TakeParameter(&Cursor);
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  // One character more than fits, so an over-long name is seen without reading it all.
  UINTN NameLength = WideLengthBounded(NameText, NodeMaximumLength - IscsiFixedLength + 1);
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, IscsiFixedLength + NameLength);
  if (Node == NULL) {
    return NULL;
  }
  WriteNodeNarrowText(Node, IscsiTargetNameOffset, NameText, NameLength);
  WriteNodeUint16(Node, IscsiPortalGroupTagOffset, static_cast<UINT16>(TextToNumber(TagText)));
  WriteNodeUint64BigEndian(Node, IscsiLogicalUnitOffset, TextToNumber(LunText));
  UINT16 Options = 0;
  if (TextIsKeyword(HeaderDigestText, u"CRC32C")) {
    Options |= IscsiHeaderDigestCrc32c;
  }
  if (TextIsKeyword(DataDigestText, u"CRC32C")) {
    Options |= IscsiDataDigestCrc32c;
  }
  if (TextIsKeyword(AuthenticationText, u"None")) {
    Options |= IscsiAuthenticationNone;
  }
  if (TextIsKeyword(AuthenticationText, u"CHAP_UNI")) {
    Options |= IscsiAuthenticationChapUni;
  }
  WriteNodeUint16(Node, IscsiLoginOptionsOffset, Options);
  BOOLEAN Tcp = ProtocolText[0] == 0 || TextIsKeyword(ProtocolText, u"TCP");
  WriteNodeUint16(Node, IscsiNetworkProtocolOffset, Tcp ? 0 : 1);
  return Node;
}

// Formats Vlan(<id in decimal>).
NODE_FORMATTER(FormatVlanNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, VlanNodeLength)) {
    return;
  }
  AppendFormatted(Buffer, u"Vlan(%d)", static_cast<UINT32>(ReadNodeUint16(Node, VlanIdOffset)));
}

// Parses Vlan(id); the id keeps its low 16 bits.
NODE_PARSER(ParseVlanNode) {
  CHAR16* Cursor = Text;
  CHAR16* IdText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, VlanNodeLength);
  if (Node == NULL) {
    return NULL;
  }
  WriteNodeUint16(Node, VlanIdOffset, static_cast<UINT16>(TextToNumber(IdText)));
  return Node;
}

// Formats Dns(server,server,...): (Length - 5) / 16 entries, a remainder dropped, each
// in dotted decimal (its first 4 bytes) when the address kind is 0, else as an IPv6
// address. A node shorter than 5 bytes prints in the generic form.
NODE_FORMATTER(FormatDnsNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, DnsEntriesOffset)) {
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  UINTN Count = (NodeLength(Node) - DnsEntriesOffset) / DnsEntrySize;
  BOOLEAN Ipv4 = Bytes[DnsAddressKindOffset] == DnsAddressKindIpv4;
  AppendFormatted(Buffer, u"Dns(");
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT8* Entry = Bytes + DnsEntriesOffset + DnsEntrySize * Index;
    if (Index != 0) {
      AppendFormatted(Buffer, u",");
    }
    if (Ipv4) {
      AppendIpv4Address(Buffer, Entry);
    } else {
      AppendIpv6Address(Buffer, Entry);
    }
  }
  AppendFormatted(Buffer, u")");
}

// Parses Dns(server,server,...). The first '.' or ':' in the whole text decides the
// kind (IPv4 without either); every server is read as that kind and one that does not
// convert stays zero. Returns NULL for a text without any parameter (Dns()), for more
// than 4095 servers (the node would not fit a 16-bit Length) and on exhausted pool.
NODE_PARSER(ParseDnsNode) {
  // Counting goes through TakeParameter, which writes into its text, so it runs on a
  // copy and the servers are still there to read afterwards.
  UINTN TextLength = WideTextLength(Text);
  CHAR16* Copy = static_cast<CHAR16*>(PoolAllocateCopy((TextLength + 1) * sizeof(CHAR16), Text));
  if (Copy == NULL) {
    return NULL;
  }
  UINTN Count = 0;
  CHAR16* Cursor = Copy;
  while (*Cursor != 0) {
    TakeParameter(&Cursor);
    Count++;
  }
  BootServicesTable->FreePool(Copy);
  if (Count == 0) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(MESSAGING_DEVICE_PATH, MSG_DNS_DP, DnsEntriesOffset + DnsEntrySize * Count);
  if (Node == NULL) {
    return NULL;
  }
  UINT8* Bytes = NodeBytes(Node);
  UINT8 Kind = DnsAddressKindIpv4;
  for (UINTN Index = 0; Index < TextLength; Index++) {
    if (Text[Index] == u'.') {
      break;
    }
    if (Text[Index] == u':') {
      Kind = DnsAddressKindIpv6;
      break;
    }
  }
  Bytes[DnsAddressKindOffset] = Kind;
  Cursor = Text;
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16* ServerText = TakeParameter(&Cursor);
    UINT8* Entry = Bytes + DnsEntriesOffset + DnsEntrySize * Index;
    if (Kind == DnsAddressKindIpv4) {
      TextToIpv4(ServerText, Entry);
    } else {
      TextToIpv6(ServerText, Entry);
    }
  }
  return Node;
}

// Formats Uri(<the Length - 4 URI bytes>), up to the first 0 byte among them. The bytes
// are not terminated in the node, so they print from a terminated pool copy; when that
// copy cannot be allocated nothing is appended.
NODE_FORMATTER(FormatUriNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, UriOffset)) {
    return;
  }
  UINTN UriLength = NodeLength(Node) - UriOffset;
  CHAR8* Uri = static_cast<CHAR8*>(PoolAllocate(UriLength + 1));
  if (Uri == NULL) {
    return;
  }
  CopyBytes(Uri, NodeBytes(Node) + UriOffset, UriLength);
  Uri[UriLength] = 0;
  AppendFormatted(Buffer, u"Uri(%a)", Uri);
  BootServicesTable->FreePool(Uri);
}

// Parses Uri(uri): the low 8 bits of each character, no terminator. At most 65531
// characters are kept, the most a 16-bit node Length holds; the rest is dropped.
NODE_PARSER(ParseUriNode) {
  CHAR16* Cursor = Text;
  CHAR16* UriText = TakeParameter(&Cursor);
  UINTN UriLength = WideLengthBounded(UriText, UriMaximumLength);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(MESSAGING_DEVICE_PATH, MSG_URI_DP, UriOffset + UriLength);
  if (Node == NULL) {
    return NULL;
  }
  WriteNodeNarrowText(Node, UriOffset, UriText, UriLength);
  return Node;
}

// Formats Bluetooth(<12 address digits>), the bytes in stored order.
NODE_FORMATTER(FormatBluetoothNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, BluetoothNodeLength)) {
    return;
  }
  const UINT8* Address = NodeBytes(Node) + BluetoothAddressOffset;
  AppendFormatted(Buffer, u"Bluetooth(%02x%02x%02x%02x%02x%02x)", Address[0], Address[1], Address[2], Address[3],
                  Address[4], Address[5]);
}

// Parses Bluetooth(address): 12 hexadecimal digits, else the address stays zero.
NODE_PARSER(ParseBluetoothNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP, BluetoothNodeLength);
  if (Node == NULL) {
    return NULL;
  }
  HexTextToBytes(AddressText, 2 * BluetoothAddressSize, NodeBytes(Node) + BluetoothAddressOffset,
                 BluetoothAddressSize);
  return Node;
}

// Formats Wi-Fi(<SSID>): up to the first 0 byte, at most the 32 bytes of the field.
NODE_FORMATTER(FormatWifiNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, WifiNodeLength)) {
    return;
  }
  // A 32-character SSID fills the field without a 0 byte, so it prints from a copy that
  // has one.
  CHAR8 Ssid[WifiSsidSize + 1];
  CopyBytes(Ssid, NodeBytes(Node) + WifiSsidOffset, WifiSsidSize);
  Ssid[WifiSsidSize] = 0;
  AppendFormatted(Buffer, u"Wi-Fi(%a)", Ssid);
}

// Parses Wi-Fi(ssid): the low 8 bits of at most 32 characters; a longer SSID is cut to
// 32 in the parameter text itself.
NODE_PARSER(ParseWifiNode) {
  CHAR16* Cursor = Text;
  CHAR16* SsidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, WifiNodeLength);
  if (Node == NULL) {
    return NULL;
  }
  UINTN SsidLength = WideLengthBounded(SsidText, WifiSsidSize + 1);
  if (SsidLength > WifiSsidSize) {
    SsidText[WifiSsidSize] = 0;
    SsidLength = WifiSsidSize;
  }
  WriteNodeNarrowText(Node, WifiSsidOffset, SsidText, SsidLength);
  return Node;
}

// Formats BluetoothLE(<12 address digits>,0x<two-digit address type>).
NODE_FORMATTER(FormatBluetoothLeNode) {
  (void)DisplayOnly;
  (void)AllowShortcuts;
  if (!NodeHasLayout(Buffer, Node, BluetoothLeNodeLength)) {
    return;
  }
  const UINT8* Bytes = NodeBytes(Node);
  const UINT8* Address = Bytes + BluetoothAddressOffset;
  AppendFormatted(Buffer, u"BluetoothLE(%02x%02x%02x%02x%02x%02x,0x%02x)", Address[0], Address[1], Address[2],
                  Address[3], Address[4], Address[5], Bytes[BluetoothLeAddressTypeOffset]);
}

// Parses BluetoothLE(address,type): the address as for Bluetooth, the type's low 8 bits.
NODE_PARSER(ParseBluetoothLeNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* TypeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_LE_DP, BluetoothLeNodeLength);
  if (Node == NULL) {
    return NULL;
  }
  HexTextToBytes(AddressText, 2 * BluetoothAddressSize, NodeBytes(Node) + BluetoothAddressOffset,
                 BluetoothAddressSize);
  NodeBytes(Node)[BluetoothLeAddressTypeOffset] = static_cast<UINT8>(TextToNumber(TypeText));
  return Node;
}
