// Messaging network and wireless nodes: MAC, IPv4, IPv6, iSCSI, VLAN, DNS, URI,
// Bluetooth, Wi-Fi and Bluetooth LE, their layouts, formatters and parsers.
#include "base/hex_digits.h"
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/messaging_network.h"
#include "devpath/nodes/messaging_storage.h"

// ---- Address and protocol texts, shared by the IP, iSCSI and DNS nodes --------------

constexpr UINT16 IpProtocolTcp = 6;
constexpr UINT16 IpProtocolUdp = 17;

// The address and protocol texts are written into the caller's local arrays, so that a
// node's whole text, digits included, goes out in one append rather than in one engine
// directive per byte.

// "255.255.255.255" and its NUL; eight groups of four digits, seven ':' and a NUL;
// ",0xFFFF" and its NUL.
constexpr UINTN Ipv4TextSize = 16;
constexpr UINTN Ipv6TextSize = 40;
constexpr UINTN ProtocolTextSize = 8;

// Writes a 4-byte IPv4 address in dotted decimal and its NUL; returns the NUL's
// position. Example: C0 A8 00 01 -> u"192.168.0.1".
static CHAR16* WriteIpv4Address(CHAR16* Text, const UINT8* Address) {
  for (UINTN Index = 0; Index < 4; Index++) {
    if (Index != 0) {
      *Text++ = u'.';
    }
    UINT8 Value = Address[Index];
    if (Value >= 100) {
      *Text++ = static_cast<CHAR16>(u'0' + Value / 100);
    }
    if (Value >= 10) {
      *Text++ = static_cast<CHAR16>(u'0' + Value / 10 % 10);
    }
    *Text++ = static_cast<CHAR16>(u'0' + Value % 10);
  }
  *Text = 0;
  return Text;
}

// Writes the 16-byte IPv6 address as eight groups of four upper-case hexadecimal
// digits joined by ':', 39 characters, with no zero-group compression and no dropped
// leading zeros, and its NUL; returns the NUL's position.
// Example: ::1 -> 0000:0000:0000:0000:0000:0000:0000:0001.
static CHAR16* WriteIpv6Address(CHAR16* Text, const UINT8* Address) {
  for (UINTN Group = 0; Group < 8; Group++) {
    if (Group != 0) {
      *Text++ = u':';
    }
    Text = WriteHexDigits(Text, Address + 2 * Group, 2);
  }
  *Text = 0;
  return Text;
}

// ",TCP", ",UDP" or ",0x<protocol>" (the number in Scratch, of ProtocolTextSize).
static const CHAR16* ProtocolText(UINT16 Protocol, CHAR16* Scratch) {
  if (Protocol == IpProtocolTcp) {
    return u",TCP";
  }
  if (Protocol == IpProtocolUdp) {
    return u",UDP";
  }
  CHAR16* Text = Scratch;
  *Text++ = u',';
  *Text++ = u'0';
  *Text++ = u'x';
  UINTN Shift = 12;
  while (Shift != 0 && (Protocol >> Shift) == 0) {
    Shift -= 4;
  }
  for (;; Shift -= 4) {
    *Text++ = static_cast<CHAR16>(HexDigits[(Protocol >> Shift) & 0xF]);
    if (Shift == 0) {
      break;
    }
  }
  *Text = 0;
  return Scratch;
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

// ---- MAC address --------------------------------------------------------------------

constexpr UINTN MacAddressOffset = 4;
constexpr UINTN MacAddressSize = 32;
constexpr UINTN MacInterfaceTypeOffset = 36;
// Interface types 0 and 1 carry a 6-byte address; every other type uses all 32 bytes.
constexpr UINTN MacShortAddressSize = 6;

// "MAC(<address>,0x<type>)": 12 address digits for interface types 0 and 1, 64 for
// every other type. Example: 00A0C9112233, type 1 -> MAC(00A0C9112233,0x1).
NODE_FORMATTER(FormatMacNode) {
  if (!NodeHasLayout(Buffer, Node, MacKind.MinimumLength)) return;
  const UINT8* Bytes = NodeBytes(Node);
  UINT8 InterfaceType = Bytes[MacInterfaceTypeOffset];
  UINTN AddressSize = InterfaceType <= 1 ? MacShortAddressSize : MacAddressSize;
  CHAR16 Address[2 * MacAddressSize + 1];
  *WriteHexDigits(Address, Bytes + MacAddressOffset, AddressSize) = 0;
  AppendFormatted(Buffer, u"MAC(%s,0x%x)", Address, InterfaceType);
}

// "address,type". The interface type decides how many digits the address needs (12 for
// types 0 and 1, else 64); an address with fewer digits, or a non-digit among them,
// stays zero, and digits beyond them are ignored.
NODE_PARSER(ParseMacNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* InterfaceTypeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(MacKind);
  if (Node == NULL) return NULL;
  UINT8 InterfaceType = static_cast<UINT8>(TextToNumber(InterfaceTypeText));
  UINTN AddressSize = InterfaceType <= 1 ? MacShortAddressSize : MacAddressSize;
  NodeBytes(Node)[MacInterfaceTypeOffset] = InterfaceType;
  HexTextToBytes(AddressText, 2 * AddressSize, NodeBytes(Node) + MacAddressOffset, AddressSize);
  return Node;
}

// ---- IPv4 ---------------------------------------------------------------------------

constexpr UINTN Ipv4LocalAddressOffset = 4;
constexpr UINTN Ipv4RemoteAddressOffset = 8;
constexpr UINTN Ipv4ProtocolOffset = 16;
constexpr UINTN Ipv4StaticAddressOffset = 18;
constexpr UINTN Ipv4GatewayOffset = 19;
constexpr UINTN Ipv4SubnetMaskOffset = 23;

// "IPv4(remote,protocol,Static|DHCP,local[,gateway,mask])"; with DisplayOnly only
// "IPv4(remote)". Gateway and mask print only for a node of exactly 27 bytes; nodes of
// 19 to 26 bytes print without them, shorter ones in the generic form. Ports never print.
NODE_FORMATTER(FormatIpv4Node) {
  if (!NodeHasLayout(Buffer, Node, Ipv4Kind.MinimumLength)) return;
  const UINT8* Bytes = NodeBytes(Node);
  CHAR16 Remote[Ipv4TextSize];
  WriteIpv4Address(Remote, Bytes + Ipv4RemoteAddressOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u"IPv4(%s)", Remote);
    return;
  }
  CHAR16 Protocol[ProtocolTextSize];
  CHAR16 Local[Ipv4TextSize];
  WriteIpv4Address(Local, Bytes + Ipv4LocalAddressOffset);
  const CHAR16* Kind = Bytes[Ipv4StaticAddressOffset] != 0 ? u"Static" : u"DHCP";
  const CHAR16* ProtocolWord = ProtocolText(ReadNodeUint16(Node, Ipv4ProtocolOffset), Protocol);
  if (NodeLength(Node) != Ipv4Length) {
    AppendFormatted(Buffer, u"IPv4(%s%s,%s,%s)", Remote, ProtocolWord, Kind, Local);
    return;
  }
  CHAR16 Gateway[Ipv4TextSize];
  CHAR16 Mask[Ipv4TextSize];
  WriteIpv4Address(Gateway, Bytes + Ipv4GatewayOffset);
  WriteIpv4Address(Mask, Bytes + Ipv4SubnetMaskOffset);
  AppendFormatted(Buffer, u"IPv4(%s%s,%s,%s,%s,%s)", Remote, ProtocolWord, Kind, Local, Gateway, Mask);
}

// "remote,protocol,type,local,gateway,mask". Only "Static" marks the address static;
// gateway and mask are stored only when both are given; an address that does not
// convert stays zero; ports stay 0.
NODE_PARSER(ParseIpv4Node) {
  CHAR16* Cursor = Text;
  CHAR16* RemoteText = TakeParameter(&Cursor);
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  CHAR16* TypeText = TakeParameter(&Cursor);
  CHAR16* LocalText = TakeParameter(&Cursor);
  CHAR16* GatewayText = TakeParameter(&Cursor);
  CHAR16* MaskText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(Ipv4Kind.Type, Ipv4Kind.SubType, Ipv4Length);
  if (Node == NULL) return NULL;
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

// ---- IPv6 ---------------------------------------------------------------------------

constexpr UINTN Ipv6LocalAddressOffset = 4;
constexpr UINTN Ipv6RemoteAddressOffset = 20;
constexpr UINTN Ipv6ProtocolOffset = 40;
constexpr UINTN Ipv6AddressOriginOffset = 42;
constexpr UINTN Ipv6PrefixLengthOffset = 43;
constexpr UINTN Ipv6GatewayOffset = 44;

// "IPv6(remote,protocol,origin,local[,0x<prefix>,gateway])"; with DisplayOnly only
// "IPv6(remote)". Prefix length and gateway print only for a node of exactly 60 bytes;
// nodes of 43 to 59 bytes print without them, shorter ones in the generic form.
NODE_FORMATTER(FormatIpv6Node) {
  if (!NodeHasLayout(Buffer, Node, Ipv6Kind.MinimumLength)) return;
  const UINT8* Bytes = NodeBytes(Node);
  CHAR16 Remote[Ipv6TextSize];
  WriteIpv6Address(Remote, Bytes + Ipv6RemoteAddressOffset);
  if (DisplayOnly) {
    AppendFormatted(Buffer, u"IPv6(%s)", Remote);
    return;
  }
  CHAR16 Protocol[ProtocolTextSize];
  CHAR16 Local[Ipv6TextSize];
  WriteIpv6Address(Local, Bytes + Ipv6LocalAddressOffset);
  const CHAR16* ProtocolWord = ProtocolText(ReadNodeUint16(Node, Ipv6ProtocolOffset), Protocol);
  UINT8 Origin = Bytes[Ipv6AddressOriginOffset];
  const CHAR16* OriginWord =
      Origin == 0 ? u"Static" : (Origin == 1 ? u"StatelessAutoConfigure" : u"StatefulAutoConfigure");
  if (NodeLength(Node) != Ipv6Length) {
    AppendFormatted(Buffer, u"IPv6(%s%s,%s,%s)", Remote, ProtocolWord, OriginWord, Local);
    return;
  }
  CHAR16 Gateway[Ipv6TextSize];
  WriteIpv6Address(Gateway, Bytes + Ipv6GatewayOffset);
  AppendFormatted(Buffer, u"IPv6(%s%s,%s,%s,0x%x,%s)", Remote, ProtocolWord, OriginWord, Local,
                  Bytes[Ipv6PrefixLengthOffset], Gateway);
}

// "remote,protocol,origin,local,prefix,gateway". The origin is 0 for "Static", 1 for
// "StatelessAutoConfigure" and 2 for any other text; prefix length and gateway are
// stored only when both are given; an address that does not convert stays zero; ports
// stay 0.
NODE_PARSER(ParseIpv6Node) {
  CHAR16* Cursor = Text;
  CHAR16* RemoteText = TakeParameter(&Cursor);
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  CHAR16* OriginText = TakeParameter(&Cursor);
  CHAR16* LocalText = TakeParameter(&Cursor);
  CHAR16* PrefixText = TakeParameter(&Cursor);
  CHAR16* GatewayText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(Ipv6Kind.Type, Ipv6Kind.SubType, Ipv6Length);
  if (Node == NULL) return NULL;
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

// ---- iSCSI --------------------------------------------------------------------------

// The fixed fields, then the target name and its 0 byte.
constexpr UINTN IscsiNetworkProtocolOffset = 4;
constexpr UINTN IscsiLoginOptionsOffset = 6;
constexpr UINTN IscsiLogicalUnitOffset = 8;
constexpr UINTN IscsiPortalGroupTagOffset = 16;
constexpr UINTN IscsiTargetNameOffset = 18;
// Login option bits.
constexpr UINT16 IscsiHeaderDigestCrc32c = 0x0002;
constexpr UINT16 IscsiDataDigestCrc32c = 0x0008;
constexpr UINT16 IscsiAuthenticationNone = 0x0800;
constexpr UINT16 IscsiAuthenticationChapUni = 0x1000;

// "iSCSI(name,0x<tag>,0x<16 LUN digits>,header,data,authentication,protocol)". The
// logical unit number is stored most significant byte first, so its bytes print in
// order as the number. A node whose name has no 0 byte within Length prints in the
// generic form.
NODE_FORMATTER(FormatIscsiNode) {
  UINTN NameLength = 0;
  if (!NodeHasLayout(Buffer, Node, IscsiKind.MinimumLength)) return;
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
                  ReadNodeUint16(Node, IscsiPortalGroupTagOffset));
  AppendBigEndianField(Buffer, Node, IscsiLogicalUnitOffset);
  AppendFormatted(Buffer, u",%s,%s,%s,%s)", (Options & IscsiHeaderDigestCrc32c) != 0 ? u"CRC32C" : u"None",
                  (Options & IscsiDataDigestCrc32c) != 0 ? u"CRC32C" : u"None", Authentication,
                  ReadNodeUint16(Node, IscsiNetworkProtocolOffset) == 0 ? u"TCP" : u"reserved");
}

// "name,tag,lun,header,data,authentication,protocol". The name is stored as 8-bit
// characters and a 0 byte; a name too long for a 16-bit node Length (more than 65516
// characters) gives NULL. Only the exact words CRC32C, None and CHAP_UNI set option
// bits; the protocol is TCP (0) when empty or "TCP", else reserved (1).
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
  UINTN NameLength = WideLengthBounded(NameText, NodeMaximumLength - IscsiKind.MinimumLength + 1);
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(IscsiKind.Type, IscsiKind.SubType, IscsiKind.MinimumLength + NameLength);
  if (Node == NULL) return NULL;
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

// ---- VLAN ---------------------------------------------------------------------------

constexpr UINTN VlanIdOffset = 4;

// "Vlan(<id in decimal>)".
NODE_FORMATTER(FormatVlanNode) {
  if (!NodeHasLayout(Buffer, Node, VlanKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Vlan(%d)", ReadNodeUint16(Node, VlanIdOffset));
}

// "id"; the id keeps its low 16 bits.
NODE_PARSER(ParseVlanNode) {
  CHAR16* Cursor = Text;
  CHAR16* IdText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(VlanKind);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, VlanIdOffset, static_cast<UINT16>(TextToNumber(IdText)));
  return Node;
}

// ---- DNS ----------------------------------------------------------------------------

// The address kind, then one 16-byte entry per server.
constexpr UINTN DnsAddressKindOffset = 4;
constexpr UINTN DnsEntriesOffset = 5;
constexpr UINTN DnsEntrySize = 16;
constexpr UINT8 DnsAddressKindIpv4 = 0;
constexpr UINT8 DnsAddressKindIpv6 = 1;
// Characters of the local text the DNS formatter appends from: room for several servers
// and the closing ")", within what one append formats in a single pass.
constexpr UINTN DnsTextCharacters = 240;

// "Dns(server,server,...)": (Length - 5) / 16 entries, a remainder dropped, each in
// dotted decimal (its first 4 bytes) when the address kind is 0, else as an IPv6
// address. A node shorter than 5 bytes prints in the generic form.
NODE_FORMATTER(FormatDnsNode) {
  if (!NodeHasLayout(Buffer, Node, DnsKind.MinimumLength)) return;
  const UINT8* Bytes = NodeBytes(Node);
  UINTN Count = (NodeLength(Node) - DnsEntriesOffset) / DnsEntrySize;
  BOOLEAN Ipv4 = Bytes[DnsAddressKindOffset] == DnsAddressKindIpv4;
  // The servers go out a few at a time from a local text: "Dns(", then each server
  // with its separating ',', then ")"; the text is appended whenever one more server
  // might not fit, so a node of any number of servers costs one append per few.
  CHAR16 Text[DnsTextCharacters + 1];
  CHAR16* End = Text;
  *End++ = u'D';
  *End++ = u'n';
  *End++ = u's';
  *End++ = u'(';
  for (UINTN Index = 0; Index < Count; Index++) {
    // Room for one more server: its ',', up to 39 characters, then ")" and the NUL.
    if (static_cast<UINTN>(End - Text) + 1 + (Ipv6TextSize - 1) + 2 > DnsTextCharacters + 1) {
      *End = 0;
      AppendFormatted(Buffer, u"%s", Text);
      End = Text;
    }
    if (Index != 0) {
      *End++ = u',';
    }
    const UINT8* Entry = Bytes + DnsEntriesOffset + DnsEntrySize * Index;
    End = Ipv4 ? WriteIpv4Address(End, Entry) : WriteIpv6Address(End, Entry);
  }
  *End++ = u')';
  *End = 0;
  AppendFormatted(Buffer, u"%s", Text);
}

// Characters of a NUL-terminated wide text.
static UINTN WideTextLength(const CHAR16* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// "server,server,...". The first '.' or ':' in the whole text decides the kind (IPv4
// without either); every server is read as that kind and one that does not convert
// stays zero. Returns NULL for a text without any parameter (Dns()), for more than 4095
// servers (the node would not fit a 16-bit Length) and on exhausted pool.
NODE_PARSER(ParseDnsNode) {
  // Counting goes through TakeParameter, which writes into its text, so it runs on a
  // copy and the servers are still there to read afterwards.
  UINTN TextLength = WideTextLength(Text);
  CHAR16* Copy = static_cast<CHAR16*>(PoolAllocateCopy((TextLength + 1) * sizeof(CHAR16), Text));
  if (Copy == NULL) return NULL;
  UINTN Count = 0;
  CHAR16* Cursor = Copy;
  while (*Cursor != 0) {
    TakeParameter(&Cursor);
    Count++;
  }
  FreePool(Copy);
  if (Count == 0) return NULL;
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(DnsKind.Type, DnsKind.SubType, DnsEntriesOffset + DnsEntrySize * Count);
  if (Node == NULL) return NULL;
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

// ---- URI ----------------------------------------------------------------------------

constexpr UINTN UriOffset = 4;
// The longest URI a node can carry: 4 + 65531 is the largest 16-bit Length.
constexpr UINTN UriMaximumLength = NodeMaximumLength - UriOffset;

// "Uri(<the Length - 4 URI bytes>)", up to the first 0 byte among them. The bytes are
// not terminated in the node, so they print from a terminated pool copy; when that copy
// cannot be allocated nothing is appended and the buffer is marked incomplete.
NODE_FORMATTER(FormatUriNode) {
  if (!NodeHasLayout(Buffer, Node, UriKind.MinimumLength)) return;
  UINTN UriLength = NodeLength(Node) - UriOffset;
  CHAR8* Uri = static_cast<CHAR8*>(PoolAllocate(UriLength + 1));
  if (Uri == NULL) {
    MarkTextIncomplete(Buffer);
    return;
  }
  CopyBytes(Uri, NodeBytes(Node) + UriOffset, UriLength);
  Uri[UriLength] = 0;
  AppendFormatted(Buffer, u"Uri(%a)", Uri);
  FreePool(Uri);
}

// "uri": the low 8 bits of each character, no terminator. At most 65531 characters are
// kept, the most a 16-bit node Length holds; the rest is dropped.
NODE_PARSER(ParseUriNode) {
  CHAR16* Cursor = Text;
  CHAR16* UriText = TakeParameter(&Cursor);
  UINTN UriLength = WideLengthBounded(UriText, UriMaximumLength);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(UriKind.Type, UriKind.SubType, UriOffset + UriLength);
  if (Node == NULL) return NULL;
  WriteNodeNarrowText(Node, UriOffset, UriText, UriLength);
  return Node;
}

// ---- Bluetooth ----------------------------------------------------------------------

constexpr UINTN BluetoothAddressOffset = 4;
constexpr UINTN BluetoothAddressSize = 6;

// "Bluetooth(<12 address digits>)", the bytes in stored order.
NODE_FORMATTER(FormatBluetoothNode) {
  if (!NodeHasLayout(Buffer, Node, BluetoothKind.MinimumLength)) return;
  const UINT8* Address = NodeBytes(Node) + BluetoothAddressOffset;
  AppendFormatted(Buffer, u"Bluetooth(%02x%02x%02x%02x%02x%02x)", Address[0], Address[1], Address[2], Address[3],
                  Address[4], Address[5]);
}

// "address": 12 hexadecimal digits, else the address stays zero.
NODE_PARSER(ParseBluetoothNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(BluetoothKind);
  if (Node == NULL) return NULL;
  HexTextToBytes(AddressText, 2 * BluetoothAddressSize, NodeBytes(Node) + BluetoothAddressOffset,
                 BluetoothAddressSize);
  return Node;
}

// ---- Wi-Fi --------------------------------------------------------------------------

constexpr UINTN WifiSsidOffset = 4;
constexpr UINTN WifiSsidSize = 32;

// "Wi-Fi(<SSID>)": up to the first 0 byte, at most the 32 bytes of the field.
NODE_FORMATTER(FormatWifiNode) {
  if (!NodeHasLayout(Buffer, Node, WifiKind.MinimumLength)) return;
  // A 32-character SSID fills the field without a 0 byte, so it prints from a copy that
  // has one.
  CHAR8 Ssid[WifiSsidSize + 1];
  CopyBytes(Ssid, NodeBytes(Node) + WifiSsidOffset, WifiSsidSize);
  Ssid[WifiSsidSize] = 0;
  AppendFormatted(Buffer, u"Wi-Fi(%a)", Ssid);
}

// "ssid": the low 8 bits of at most 32 characters; a longer SSID is cut to 32 in the
// parameter text itself.
NODE_PARSER(ParseWifiNode) {
  CHAR16* Cursor = Text;
  CHAR16* SsidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(WifiKind);
  if (Node == NULL) return NULL;
  UINTN SsidLength = WideLengthBounded(SsidText, WifiSsidSize + 1);
  if (SsidLength > WifiSsidSize) {
    SsidText[WifiSsidSize] = 0;
    SsidLength = WifiSsidSize;
  }
  WriteNodeNarrowText(Node, WifiSsidOffset, SsidText, SsidLength);
  return Node;
}

// ---- Bluetooth LE -------------------------------------------------------------------

// The Bluetooth address, then its type.
constexpr UINTN BluetoothLeAddressOffset = 4;
constexpr UINTN BluetoothLeAddressSize = 6;
constexpr UINTN BluetoothLeAddressTypeOffset = 10;

// "BluetoothLE(<12 address digits>,0x<two-digit address type>)".
NODE_FORMATTER(FormatBluetoothLeNode) {
  if (!NodeHasLayout(Buffer, Node, BluetoothLeKind.MinimumLength)) return;
  const UINT8* Bytes = NodeBytes(Node);
  const UINT8* Address = Bytes + BluetoothLeAddressOffset;
  AppendFormatted(Buffer, u"BluetoothLE(%02x%02x%02x%02x%02x%02x,0x%02x)", Address[0], Address[1], Address[2],
                  Address[3], Address[4], Address[5], Bytes[BluetoothLeAddressTypeOffset]);
}

// "address,type": the address as for Bluetooth, the type's low 8 bits.
NODE_PARSER(ParseBluetoothLeNode) {
  CHAR16* Cursor = Text;
  CHAR16* AddressText = TakeParameter(&Cursor);
  CHAR16* TypeText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(BluetoothLeKind);
  if (Node == NULL) return NULL;
  HexTextToBytes(AddressText, 2 * BluetoothLeAddressSize, NodeBytes(Node) + BluetoothLeAddressOffset,
                 BluetoothLeAddressSize);
  NodeBytes(Node)[BluetoothLeAddressTypeOffset] = static_cast<UINT8>(TextToNumber(TypeText));
  return Node;
}
