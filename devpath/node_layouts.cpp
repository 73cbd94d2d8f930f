// The byte layout and name of every node kind, one row per kind in NodeFormatterTable's
// order (devpath/tables.h), checked against the kinds' declarations by the build.
#include "devpath/node_layouts.h"

#include "devpath/tables.h"

namespace {

constexpr UINT16 GuidWidth = 16;

// ---- Hardware (type 1) ---------------------------------------------------------------

constexpr NodeField PciFields[] = {{4, 1, "function"}, {5, 1, "device"}};
constexpr NodeField PcCardFields[] = {{4, 1, "function number"}};
constexpr NodeField MemoryMappedFields[] = {
    {4, 4, "memory type"}, {8, 8, "starting address"}, {16, 8, "ending address"}};
// The three vendor kinds share one layout. A messaging vendor node whose GUID has a
// form of its own (UART flow control, SAS) gives its vendor data a layout of its own
// too; the row shows the generic one, the data as one run.
constexpr NodeField VendorFields[] = {{4, GuidWidth, "vendor GUID"}, {VendorMinimumLength, 0, "vendor data"}};
constexpr NodeField ControllerFields[] = {{4, 4, "controller number"}};
constexpr NodeField BmcFields[] = {{4, 1, "interface type"}, {5, 8, "base address"}};

// ---- ACPI (type 2) -------------------------------------------------------------------

constexpr NodeField AcpiFields[] = {{4, 4, "HID"}, {8, 4, "UID"}};
// The three strings stand one behind the other, each ended by its 0 byte.
constexpr NodeField AcpiExFields[] = {
    {4, 4, "HID"}, {8, 4, "UID"}, {12, 4, "CID"}, {16, 0, "HID, UID and CID strings"}};
constexpr NodeField AcpiAdrFields[] = {{4, 4, "ADR"}, {AcpiAdrKind.MinimumLength, 0, "further ADRs"}};

// ---- Messaging (type 3) --------------------------------------------------------------

constexpr NodeField AtaFields[] = {
    {4, 1, "primary/secondary"}, {5, 1, "master/slave"}, {6, 2, "logical unit number"}};
constexpr NodeField ScsiFields[] = {{4, 2, "target id"}, {6, 2, "logical unit number"}};
// Fibre Channel and Fibre Channel Ex: the same bytes, the Ex numbers most significant
// byte first.
constexpr NodeField FibreFields[] = {{4, 4, "reserved"}, {8, 8, "world wide name"}, {16, 8, "logical unit number"}};
constexpr NodeField SasExFields[] = {{4, 8, "SAS address"},
                                     {12, 8, "logical unit number"},
                                     {20, 2, "device and topology info"},
                                     {22, 2, "relative target port"}};
constexpr NodeField NvmeFields[] = {{4, 4, "namespace id"}, {8, 8, "IEEE EUI-64"}};
constexpr NodeField UfsFields[] = {{4, 1, "target id"}, {5, 1, "logical unit number"}};
// SD and eMMC.
constexpr NodeField SlotFields[] = {{4, 1, "slot number"}};
constexpr NodeField I1394Fields[] = {{4, 4, "reserved"}, {8, 8, "1394 GUID"}};
constexpr NodeField UsbFields[] = {{4, 1, "parent port number"}, {5, 1, "interface number"}};
constexpr NodeField UsbWwidFields[] = {{4, 2, "interface number"},
                                       {6, 2, "vendor id"},
                                       {8, 2, "product id"},
                                       {UsbWwidKind.MinimumLength, 0, "serial number"}};
constexpr NodeField UnitFields[] = {{4, 1, "logical unit number"}};
constexpr NodeField UsbClassFields[] = {{4, 2, "vendor id"},
                                        {6, 2, "product id"},
                                        {8, 1, "device class"},
                                        {9, 1, "device subclass"},
                                        {10, 1, "device protocol"}};
constexpr NodeField SataFields[] = {
    {4, 2, "HBA port number"}, {6, 2, "port multiplier port number"}, {8, 2, "logical unit number"}};
constexpr NodeField I2oFields[] = {{4, 4, "target id"}};
constexpr NodeField MacFields[] = {{4, 32, "MAC address"}, {36, 1, "interface type"}};
// The gateway and subnet mask are there only in nodes of Ipv4Length bytes.
constexpr NodeField Ipv4Fields[] = {{4, 4, "local IP address"},
                                    {8, 4, "remote IP address"},
                                    {12, 2, "local port"},
                                    {14, 2, "remote port"},
                                    {16, 2, "protocol"},
                                    {18, 1, "static address"},
                                    {19, 4, "gateway IP address"},
                                    {23, 4, "subnet mask"}};
// The prefix length and gateway are there only in nodes of Ipv6Length bytes.
constexpr NodeField Ipv6Fields[] = {{4, 16, "local IP address"},
                                    {20, 16, "remote IP address"},
                                    {36, 2, "local port"},
                                    {38, 2, "remote port"},
                                    {40, 2, "protocol"},
                                    {42, 1, "IP address origin"},
                                    {43, 1, "prefix length"},
                                    {44, 16, "gateway IP address"}};
constexpr NodeField InfinibandFields[] = {{4, 4, "resource flags"},
                                          {8, 16, "port GID"},
                                          {24, 8, "service id"},
                                          {32, 8, "target port id"},
                                          {40, 8, "device id"}};
constexpr NodeField UartFields[] = {
    {4, 4, "reserved"}, {8, 8, "baud rate"}, {16, 1, "data bits"}, {17, 1, "parity"}, {18, 1, "stop bits"}};
// The target name runs to its 0 byte.
constexpr NodeField IscsiFields[] = {{4, 2, "network protocol"},
                                     {6, 2, "login options"},
                                     {8, 8, "logical unit number"},
                                     {16, 2, "target portal group tag"},
                                     {18, 0, "target name"}};
constexpr NodeField VlanFields[] = {{4, 2, "VLAN id"}};
// 16 bytes per server; an IPv4 address fills the first 4 of its entry.
constexpr NodeField DnsFields[] = {{4, 1, "address kind"}, {DnsKind.MinimumLength, 0, "server addresses"}};
constexpr NodeField UriFields[] = {{UriKind.MinimumLength, 0, "URI"}};
constexpr NodeField BluetoothFields[] = {{4, 6, "device address"}};
constexpr NodeField WifiFields[] = {{4, 32, "SSID"}};
constexpr NodeField BluetoothLeFields[] = {{4, 6, "device address"}, {10, 1, "address type"}};

// ---- Media (type 4) ------------------------------------------------------------------

constexpr NodeField HardDriveFields[] = {{4, 4, "partition number"},     {8, 8, "partition start"},
                                         {16, 8, "partition size"},      {24, 16, "partition signature"},
                                         {40, 1, "partition format"},    {41, 1, "signature type"}};
constexpr NodeField CdromFields[] = {{4, 4, "boot entry"}, {8, 8, "partition start"}, {16, 8, "partition size"}};
constexpr NodeField FilePathFields[] = {{FilePathKind.MinimumLength, 0, "path name"}};
// Media protocol, firmware file and firmware volume: one GUID each.
constexpr NodeField GuidFields[] = {{4, GuidNodeLength - 4, "GUID"}};
constexpr NodeField OffsetRangeFields[] = {{4, 4, "reserved"}, {8, 8, "starting offset"}, {16, 8, "ending offset"}};
constexpr NodeField RamDiskFields[] = {
    {4, 8, "starting address"}, {12, 8, "ending address"}, {20, GuidWidth, "disk type"}, {36, 2, "disk instance"}};

// ---- BBS (type 5) --------------------------------------------------------------------

// The description runs to its 0 byte.
constexpr NodeField BbsFields[] = {{4, 2, "device type"}, {6, 2, "status flags"}, {8, 0, "description"}};

}  // namespace

#define LAYOUT_ROW(Kind, KindName, Fields) {Kind.Type, Kind.SubType, KindName, Fields, sizeof(Fields) / sizeof(Fields[0])}

// The end nodes are the header alone.
constexpr NodeLayout NodeLayoutTable[] = {
    LAYOUT_ROW(PciKind, "PCI", PciFields),
    LAYOUT_ROW(PcCardKind, "PC Card", PcCardFields),
    LAYOUT_ROW(MemoryMappedKind, "memory-mapped", MemoryMappedFields),
    LAYOUT_ROW(HardwareVendorKind, "hardware vendor", VendorFields),
    LAYOUT_ROW(ControllerKind, "controller", ControllerFields),
    LAYOUT_ROW(BmcKind, "BMC", BmcFields),
    LAYOUT_ROW(AcpiKind, "ACPI", AcpiFields),
    LAYOUT_ROW(AcpiExKind, "expanded ACPI", AcpiExFields),
    LAYOUT_ROW(AcpiAdrKind, "ACPI address", AcpiAdrFields),
    LAYOUT_ROW(AtaKind, "ATAPI", AtaFields),
    LAYOUT_ROW(ScsiKind, "SCSI", ScsiFields),
    LAYOUT_ROW(FibreKind, "Fibre Channel", FibreFields),
    LAYOUT_ROW(FibreExKind, "Fibre Channel Ex", FibreFields),
    LAYOUT_ROW(SasExKind, "SAS Ex", SasExFields),
    LAYOUT_ROW(NvmeKind, "NVM Express namespace", NvmeFields),
    LAYOUT_ROW(UfsKind, "UFS", UfsFields),
    LAYOUT_ROW(SdKind, "SD", SlotFields),
    LAYOUT_ROW(EmmcKind, "eMMC", SlotFields),
    LAYOUT_ROW(I1394Kind, "IEEE 1394", I1394Fields),
    LAYOUT_ROW(UsbKind, "USB", UsbFields),
    LAYOUT_ROW(UsbWwidKind, "USB WWID", UsbWwidFields),
    LAYOUT_ROW(UnitKind, "device logical unit", UnitFields),
    LAYOUT_ROW(UsbClassKind, "USB class", UsbClassFields),
    LAYOUT_ROW(SataKind, "SATA", SataFields),
    LAYOUT_ROW(I2oKind, "I2O", I2oFields),
    LAYOUT_ROW(MacKind, "MAC address", MacFields),
    LAYOUT_ROW(Ipv4Kind, "IPv4", Ipv4Fields),
    LAYOUT_ROW(Ipv6Kind, "IPv6", Ipv6Fields),
    LAYOUT_ROW(InfinibandKind, "InfiniBand", InfinibandFields),
    LAYOUT_ROW(UartKind, "UART", UartFields),
    LAYOUT_ROW(MessagingVendorKind, "messaging vendor", VendorFields),
    LAYOUT_ROW(IscsiKind, "iSCSI", IscsiFields),
    LAYOUT_ROW(VlanKind, "VLAN", VlanFields),
    LAYOUT_ROW(DnsKind, "DNS", DnsFields),
    LAYOUT_ROW(UriKind, "URI", UriFields),
    LAYOUT_ROW(BluetoothKind, "Bluetooth", BluetoothFields),
    LAYOUT_ROW(WifiKind, "Wi-Fi", WifiFields),
    LAYOUT_ROW(BluetoothLeKind, "Bluetooth LE", BluetoothLeFields),
    LAYOUT_ROW(HardDriveKind, "hard drive", HardDriveFields),
    LAYOUT_ROW(CdromKind, "CD-ROM", CdromFields),
    LAYOUT_ROW(MediaVendorKind, "media vendor", VendorFields),
    LAYOUT_ROW(MediaProtocolKind, "media protocol", GuidFields),
    LAYOUT_ROW(FilePathKind, "file path", FilePathFields),
    LAYOUT_ROW(FvKind, "firmware volume", GuidFields),
    LAYOUT_ROW(FvFileKind, "firmware file", GuidFields),
    LAYOUT_ROW(OffsetRangeKind, "relative offset range", OffsetRangeFields),
    LAYOUT_ROW(RamDiskKind, "RAM disk", RamDiskFields),
    LAYOUT_ROW(BbsKind, "BBS", BbsFields),
    {EndInstanceKind.Type, EndInstanceKind.SubType, "end of this instance", NULL, 0},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, "end of path", NULL, 0},
};
constexpr UINT64 NodeLayoutCount = sizeof(NodeLayoutTable) / sizeof(NodeLayoutTable[0]);

// ---- What the build checks -------------------------------------------------------------

namespace {

// Where a kind's fixed fields end, when not at its declared minimum length: the minimum
// of a kind that ends in strings counts their 0 bytes (an expanded ACPI node's three
// empty strings, an iSCSI target name's or a BBS description's one), and an IPv4 or
// IPv6 node of the minimum length ends before the fields its whole layout adds.
struct FixedEnd {
  const NodeKind* Kind;
  UINT16 End;
};
constexpr FixedEnd OtherFixedEnds[] = {
    {&AcpiExKind, AcpiExKind.MinimumLength - 3},
    {&IscsiKind, IscsiKind.MinimumLength - 1},
    {&BbsKind, BbsKind.MinimumLength - 1},
    {&Ipv4Kind, Ipv4Length},
    {&Ipv6Kind, Ipv6Length},
};

constexpr UINT16 ExpectedFixedEnd(const NodeKind& Kind) {
  for (const FixedEnd& Other : OtherFixedEnds) {
    if (Other.Kind == &Kind) return Other.End;
  }
  return Kind.MinimumLength;
}

// Row i is NodeKindTable's kind i, and the end-of-path row closes the table.
constexpr BOOLEAN RowsFollowKinds() {
  if (NodeLayoutCount != NodeFormatterCount + 1) return FALSE;
  for (UINTN Index = 0; Index < NodeFormatterCount; Index++) {
    if (NodeLayoutTable[Index].Type != NodeKindTable[Index]->Type ||
        NodeLayoutTable[Index].SubType != NodeKindTable[Index]->SubType) {
      return FALSE;
    }
  }
  const NodeLayout& Last = NodeLayoutTable[NodeFormatterCount];
  return Last.Type == END_DEVICE_PATH_TYPE && Last.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE && Last.FieldCount == 0;
}
static_assert(RowsFollowKinds(), "the layout rows are not NodeKindTable's kinds in its order, then the end of path");

// Every row has a name; its fields run one behind the other from the header on, without
// a gap or an overlap; only the last may run to the node's Length; and the fixed fields
// end where the kind's declaration says its layout ends.
constexpr BOOLEAN FieldsFitKinds() {
  for (UINTN Index = 0; Index < NodeLayoutCount; Index++) {
    const NodeLayout& Layout = NodeLayoutTable[Index];
    if (Layout.KindName == NULL || (Layout.Fields == NULL) != (Layout.FieldCount == 0)) return FALSE;
    UINT32 End = NodeHeaderLength;
    for (UINT64 Field = 0; Field < Layout.FieldCount; Field++) {
      const NodeField& This = Layout.Fields[Field];
      if (This.Name == NULL || This.Offset != End) return FALSE;
      if (This.Width == 0 && Field + 1 != Layout.FieldCount) return FALSE;
      End += This.Width;
    }
    UINT32 Expected = Index < NodeFormatterCount ? ExpectedFixedEnd(*NodeKindTable[Index]) : NodeHeaderLength;
    if (End != Expected) return FALSE;
  }
  return TRUE;
}
static_assert(FieldsFitKinds(), "a layout's fields leave a gap, overlap, or do not end at its kind's minimum length");

}  // namespace

const NodeLayout* FindNodeLayout(UINT8 Type, UINT8 SubType) {
  for (UINT64 Index = 0; Index < NodeLayoutCount; Index++) {
    if (NodeLayoutTable[Index].Type == Type && NodeLayoutTable[Index].SubType == SubType) return &NodeLayoutTable[Index];
  }
  return NULL;
}

const CHAR8* NodeFamilyName(UINT8 Type) {
  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      return "hardware";
    case ACPI_DEVICE_PATH:
      return "ACPI";
    case MESSAGING_DEVICE_PATH:
      return "messaging";
    case MEDIA_DEVICE_PATH:
      return "media";
    case BBS_DEVICE_PATH:
      return "BBS";
    case END_DEVICE_PATH_TYPE:
      return "end";
    default:
      return "unknown";
  }
}
