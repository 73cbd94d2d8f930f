// Every family's formatters on nodes of each length from the bare header up, placed
// flush against an inaccessible page, and every family's parsers on texts that end
// where readable memory ends: no routine reads past the node or the text it was given,
// a node too short for its kind's layout prints exactly the generic form of its bytes,
// and a parser's text that stops anywhere still gives a node of the parser's kind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/text_util.h"

namespace {

// How the bytes behind a node's header are filled: the byte at each offset from 4 on.
struct Filling {
  const char* Name;  // for failure messages
  uint8_t (*ByteAt)(size_t Offset);
};

// Letters that never end an expanded ACPI string; counts that step through every field;
// and plain fills, of which only 0x00 ends a string.
const Filling Letters = {"letters from 0x45", [](size_t Offset) { return static_cast<uint8_t>(0x41 + Offset % 26); }};
const Filling CountFromA4 = {"count from 0xA4", [](size_t Offset) { return static_cast<uint8_t>(0xA0 + Offset); }};
const Filling CountFrom34 = {"count from 0x34", [](size_t Offset) { return static_cast<uint8_t>(0x30 + Offset); }};
const Filling CountFrom14 = {"count from 0x14", [](size_t Offset) { return static_cast<uint8_t>(0x10 + Offset); }};
const Filling Zeros = {"fill 0x00", [](size_t) { return uint8_t{0x00}; }};
const Filling Fill41 = {"fill 0x41", [](size_t) { return uint8_t{0x41}; }};
const Filling FillFF = {"fill 0xFF", [](size_t) { return uint8_t{0xFF}; }};

// Stored bytes of the vendor GUIDs that give a vendor node a form of its own, and of one
// without a meaning.
const char* const UartGuidBytes = "9D9A49372F54894CA02635DA142094E4";  // 37499A9D-542F-4C89-A026-35DA142094E4
const char* const SasGuidBytes = "B4DD87D48B00D911AFDC001083FFCA4D";   // D487DDB4-008B-11D9-AFDC-001083FFCA4D
const char* const PlainGuidBytes = "BA34AD05026F1442952E4DA0398E2BB9";  // 05AD34BA-6F02-4214-952E-4DA0398E2BB9

// One node kind's sweep. Every length from the header to the kind's minimum length plus
// Beyond is formatted with each filling, with and without DisplayOnly. Below the minimum
// length (NodeMinimumLength of the type and subtype, as the library declares it) the
// text is exactly the generic form of the bytes; from there on it starts with OwnForm
// and is not the generic form.
struct FormatterSweep {
  const char* Kind;
  uint8_t Type;
  uint8_t SubType;
  int Beyond;           // lengths tried past the minimum; -1: only the short nodes are swept here
  const char* OwnForm;  // nullptr when only the short nodes are swept here
  std::vector<const Filling*> Fillings;
  const char* LeadingHex = "";  // bytes from offset 4, before the filling (a vendor GUID)
  bool AllowShortcuts = false;
  // The node ends in a string that must end within it: filled without a NUL at its end,
  // it prints generically at every length.
  bool StringMustEnd = false;
  // The vendor GUIDs with a form of their own need more than the vendor kind's minimum:
  // that form's length, from the library (0: the kind's minimum).
  uint16_t FormLength = 0;
};

// The length from which the sweep's node prints in its own form.
size_t OwnLength(const FormatterSweep& Sweep) {
  return Sweep.FormLength != 0 ? Sweep.FormLength : NodeMinimumLength(Sweep.Type, Sweep.SubType);
}

std::vector<FormatterSweep> FormatterSweeps() {
  const std::vector<const Filling*> Fills = {&Zeros, &Fill41, &FillFF};
  return {
      // Hardware and ACPI.
      {"Pci", 1, 1, -1, nullptr, {&Letters}},
      {"PcCard", 1, 2, -1, nullptr, {&Letters}},
      {"MemoryMapped", 1, 3, -1, nullptr, {&Letters}},
      {"Ctrl", 1, 5, -1, nullptr, {&Letters}},
      {"BMC", 1, 6, -1, nullptr, {&Letters}},
      {"Acpi", 2, 1, -1, nullptr, {&Letters}},
      {"AcpiEx", 2, 2, -1, nullptr, {&Letters}},
      {"AcpiAdr", 2, 3, -1, nullptr, {&Letters}},
      // Messaging: storage and buses.
      {"Ata", 3, 1, -1, nullptr, {&CountFromA4}},
      {"Scsi", 3, 2, -1, nullptr, {&CountFromA4}},
      {"Fibre", 3, 3, -1, nullptr, {&CountFromA4}},
      {"I1394", 3, 4, -1, nullptr, {&CountFromA4}},
      {"I2O", 3, 6, -1, nullptr, {&CountFromA4}},
      {"Infiniband", 3, 9, -1, nullptr, {&CountFromA4}},
      {"Unit", 3, 17, -1, nullptr, {&CountFromA4}},
      {"Sata", 3, 18, -1, nullptr, {&CountFromA4}},
      {"FibreEx", 3, 21, -1, nullptr, {&CountFromA4}},
      {"SasEx", 3, 22, -1, nullptr, {&CountFromA4}},
      {"NVMe", 3, 23, -1, nullptr, {&CountFromA4}},
      {"UFS", 3, 25, -1, nullptr, {&CountFromA4}},
      {"SD", 3, 26, -1, nullptr, {&CountFromA4}},
      {"eMMC", 3, 29, -1, nullptr, {&CountFromA4}},
      // Messaging: USB and UART. Class byte 0x38 has no name of its own, so the class
      // node prints its general form.
      {"USB", 3, 5, 0, "USB(", {&CountFrom34}},
      {"Uart", 3, 14, 0, "Uart(", {&CountFrom34}},
      {"UsbClass", 3, 15, 0, "UsbClass(", {&CountFrom34}},
      {"UsbWwid", 3, 16, 0, "UsbWwid(", {&CountFrom34}},
      // Messaging: network and wireless.
      {"MAC", 3, 0x0B, 3, "MAC(", Fills},
      {"IPv4", 3, 0x0C, 11, "IPv4(", Fills},
      {"IPv6", 3, 0x0D, 21, "IPv6(", Fills},
      {"iSCSI", 3, 0x13, 21, "iSCSI(", Fills, "", false, true},
      {"Vlan", 3, 0x14, 2, "Vlan(", Fills},
      {"Uri", 3, 0x18, 8, "Uri(", Fills},
      {"Bluetooth", 3, 0x1B, 2, "Bluetooth(", Fills},
      {"Wi-Fi", 3, 0x1C, 4, "Wi-Fi(", Fills},
      {"BluetoothLE", 3, 0x1E, 2, "BluetoothLE(", Fills},
      {"Dns", 3, 0x1F, 55, "Dns(", Fills},
      // Vendor: no whole GUID below 20 bytes; the UART and SAS shortcuts need 24 and 44.
      {"VenHw", 1, 4, -1, nullptr, {&CountFrom14}, PlainGuidBytes},
      {"VenMsg", 3, 10, -1, nullptr, {&CountFrom14}, PlainGuidBytes, true},
      {"VenMedia", 4, 3, -1, nullptr, {&CountFrom14}, PlainGuidBytes},
      {"UartFlowCtrl", 3, 10, -1, nullptr, {&CountFrom14}, UartGuidBytes, true, false, UartFlowControlLength},
      {"SAS", 3, 10, -1, nullptr, {&CountFrom14}, SasGuidBytes, true, false, SasLength},
      // Media and BBS.
      {"HD", 4, 1, 4, "HD(", Fills},
      {"CDROM", 4, 2, 4, "CDROM(", Fills},
      {"Media", 4, 5, 4, "Media(", Fills},
      {"FvFile", 4, 6, 4, "FvFile(", Fills},
      {"Fv", 4, 7, 4, "Fv(", Fills},
      {"Offset", 4, 8, 4, "Offset(", Fills},
      {"RamDisk", 4, 9, 4, "RamDisk(", Fills},
      {"BBS", 5, 1, 5, "BBS(", Fills, "", false, true},
      // The end of an instance prints a comma at any length.
      {"End instance", 0x7F, 1, 4, ",", Fills},
  };
}

std::vector<uint8_t> SweepNode(const FormatterSweep& Sweep, const Filling& Fill, size_t Length) {
  const std::vector<uint8_t> Leading = BytesFromHex(Sweep.LeadingHex);
  std::vector<uint8_t> Node = {Sweep.Type, Sweep.SubType, static_cast<uint8_t>(Length),
                               static_cast<uint8_t>(Length >> 8)};
  for (size_t Offset = NodeHeaderLength; Offset < Length; Offset++) {
    size_t Lead = Offset - NodeHeaderLength;
    Node.push_back(Lead < Leading.size() ? Leading[Lead] : Fill.ByteAt(Offset));
  }
  return Node;
}

class NodeBounds : public BackendTest {};

TEST_P(NodeBounds, FormattersReadOnlyTheNodeAndShortNodesPrintTheGenericForm) {
  for (const FormatterSweep& Sweep : FormatterSweeps()) {
    const size_t Own = OwnLength(Sweep);
    ASSERT_NE(Own, 0u) << Sweep.Kind << ": no node kind has this type and subtype";
    const size_t LongestTried = Sweep.Beyond < 0 ? Own - 1 : Own + Sweep.Beyond;
    for (const Filling* Fill : Sweep.Fillings) {
      for (size_t Length = NodeHeaderLength; Length <= LongestTried; Length++) {
        std::vector<uint8_t> Node = SweepNode(Sweep, *Fill, Length);
        const std::string Generic = GenericNodeText(Node);
        const bool Short = Length < Own || (Sweep.StringMustEnd && Node.back() != 0);
        for (bool DisplayOnly : {false, true}) {
          SCOPED_TRACE(std::string(Sweep.Kind) + ", " + Fill->Name + ", Length " + std::to_string(Length) +
                       (DisplayOnly ? ", DisplayOnly: " : ": ") + HexFromBytes(Node));
          PrepareBackend(Backend());
          const std::string Text = FormatGuardedNode(Backend(), Node, DisplayOnly, Sweep.AllowShortcuts);
          EXPECT_EQ(Firmware().LiveBlocks(), 0u);
          if (Short) {
            EXPECT_EQ(Text, Generic);
          } else {
            EXPECT_EQ(Text.rfind(Sweep.OwnForm, 0), 0u) << Text;
            EXPECT_NE(Text, Generic);
          }
        }
      }
    }
  }
}

// One parser's texts, each placed so that its NUL is the last readable unit. Each gives
// a node of Type and SubType: of exactly the kind's minimum length for a fixed-size
// kind, of at least that for a kind with a variable part.
struct ParserSweep {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
  bool Fixed;
  std::vector<const char*> Texts;
  uint16_t FormLength = 0;  // as in FormatterSweep: a vendor GUID's form, else the kind's minimum
};

std::vector<ParserSweep> ParserSweeps() {
  // Texts that stop anywhere: empty, inside a parameter, on a trailing comma, on an NVMe
  // group separator, inside a keyword or a GUID.
  const std::vector<const char*> StorageTexts = {"",
                                                 "1",
                                                 "1,",
                                                 "1,2,3,4,5,6,7,8,9",
                                                 "Secondary,Slave",
                                                 "0x1,01-02-03-",
                                                 "0x1,-",
                                                 "0x5000,0x1,0x1,SATA,External,Expanded",
                                                 "0x1,E0C14753-F9BE"};
  const std::vector<const char*> UsbTexts = {"",        "1", "1,", ",,,", "1,2,3,4,5,6", "DEFAULT,DEFAULT,E",
                                             "0x1,0x2,0x3,\"", "0x1,0x2,0x3,\"SN\"", "9600,8,N,1."};
  const std::vector<const char*> VendorTexts = {"",
                                                "X",
                                                "Xon",
                                                "05AD34BA-6F02",
                                                "05AD34BA-6F02-4214-952E-4DA0398E2BB9,0",
                                                "1,2,3,SAS,Ext",
                                                "1,2,3,SATA,External,Expanded,",
                                                "1,2,3,NoTopology"};
  return {
      // Messaging: storage and buses.
      {"Ata", 3, 1, true, StorageTexts},
      {"Scsi", 3, 2, true, StorageTexts},
      {"Fibre", 3, 3, true, StorageTexts},
      {"I1394", 3, 4, true, StorageTexts},
      {"I2O", 3, 6, true, StorageTexts},
      {"Infiniband", 3, 9, true, StorageTexts},
      {"Unit", 3, 17, true, StorageTexts},
      {"Sata", 3, 18, true, StorageTexts},
      {"FibreEx", 3, 21, true, StorageTexts},
      {"SasEx", 3, 22, true, StorageTexts},
      {"NVMe", 3, 23, true, StorageTexts},
      {"UFS", 3, 25, true, StorageTexts},
      {"SD", 3, 26, true, StorageTexts},
      {"eMMC", 3, 29, true, StorageTexts},
      // Messaging: USB and UART.
      {"USB", 3, 5, true, UsbTexts},
      {"Uart", 3, 14, true, UsbTexts},
      {"UsbWwid", 3, 16, false, UsbTexts},
      {"UsbClass", 3, 15, true, UsbTexts},
      {"UsbAudio", 3, 15, true, UsbTexts},
      {"UsbCDCControl", 3, 15, true, UsbTexts},
      {"UsbHID", 3, 15, true, UsbTexts},
      {"UsbImage", 3, 15, true, UsbTexts},
      {"UsbPrinter", 3, 15, true, UsbTexts},
      {"UsbMassStorage", 3, 15, true, UsbTexts},
      {"UsbHub", 3, 15, true, UsbTexts},
      {"UsbCDCData", 3, 15, true, UsbTexts},
      {"UsbSmartCard", 3, 15, true, UsbTexts},
      {"UsbVideo", 3, 15, true, UsbTexts},
      {"UsbDiagnostic", 3, 15, true, UsbTexts},
      {"UsbWireless", 3, 15, true, UsbTexts},
      {"UsbDeviceFirmwareUpdate", 3, 15, true, UsbTexts},
      {"UsbIrdaBridge", 3, 15, true, UsbTexts},
      {"UsbTestAndMeasurement", 3, 15, true, UsbTexts},
      // Messaging: network and wireless.
      {"MAC", 3, 0x0B, true, {"00A0C9", "00A0C9112233,0x2"}},
      {"IPv4", 3, 0x0C, false, {"192.168.0", "1.2.3.4,UD", "1.2.3.4,TCP,Stat"}},
      {"IPv6", 3, 0x0D, false, {"fe80::", "::1,TCP,Stateless", "::1,TCP,Static,::2,64,fe8"}},
      {"iSCSI", 3, 0x13, false, {"tgt,0x1,0x", "tgt,1,2,CRC3"}},
      {"Vlan", 3, 0x14, true, {"0x"}},
      {"Uri", 3, 0x18, false, {"http://x"}},
      {"Bluetooth", 3, 0x1B, true, {"0011"}},
      {"BluetoothLE", 3, 0x1E, true, {"001122AABBCC,"}},
      {"Wi-Fi", 3, 0x1C, true, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}},
      {"Dns", 3, 0x1F, false, {"1.2.3.4,", "fe80::1,::", ","}},
      // Vendor.
      {"VenHw", 1, 4, false, VendorTexts},
      {"VenMsg", 3, 10, false, VendorTexts},
      {"VenMedia", 4, 3, false, VendorTexts},
      {"VenPcAnsi", 3, 10, true, VendorTexts},
      {"VenVt100", 3, 10, true, VendorTexts},
      {"VenVt100Plus", 3, 10, true, VendorTexts},
      {"VenUtf8", 3, 10, true, VendorTexts},
      {"UartFlowCtrl", 3, 10, true, VendorTexts, UartFlowControlLength},
      {"SAS", 3, 10, true, VendorTexts, SasLength},
      {"DebugPort", 3, 10, true, VendorTexts},
      // Media and BBS.
      {"HD", 4, 1, true, {"1,MB", "1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F", "1,MBR,0x", "1,2,3,0x800,"}},
      {"CDROM", 4, 2, true, {"0x1,0x"}},
      {"Media", 4, 5, true, {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1"}},
      {"Fv", 4, 7, true, {"0F1E2D3C-"}},
      {"FvFile", 4, 6, true, {""}},
      {"Offset", 4, 8, true, {"0x1000,0x1FF"}},
      {"RamDisk", 4, 9, true, {"0x1,0x2,3,3D5ABD30-4175-87CE-6D64-D2ADE523C4B"}},
      {"VirtualDisk", 4, 9, true, {"0x1,0x2,"}},
      {"VirtualCD", 4, 9, true, {"1"}},
      {"PersistentVirtualDisk", 4, 9, true, {"0x1,0x2,0x"}},
      {"PersistentVirtualCD", 4, 9, true, {""}},
      {"BBS", 5, 1, false, {"Netw", "HD,Disk,0x"}},
  };
}

TEST_P(NodeBounds, ParsersReadOnlyTheirText) {
  for (const ParserSweep& Sweep : ParserSweeps()) {
    for (const char* Text : Sweep.Texts) {
      SCOPED_TRACE(std::string(Sweep.Name) + "(" + Text + ")");
      PrepareBackend(Backend());
      std::optional<std::vector<uint8_t>> Node = ParseGuardedText(Backend(), Sweep.Name, Wide(Text));
      ASSERT_TRUE(Node.has_value());
      EXPECT_EQ((*Node)[0], Sweep.Type);
      EXPECT_EQ((*Node)[1], Sweep.SubType);
      const size_t Length = Sweep.FormLength != 0 ? Sweep.FormLength : NodeMinimumLength(Sweep.Type, Sweep.SubType);
      ASSERT_NE(Length, 0u);
      if (Sweep.Fixed) {
        EXPECT_EQ(Node->size(), Length);
      } else {
        EXPECT_GE(Node->size(), Length);
      }
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(NodeBounds);

}  // namespace
