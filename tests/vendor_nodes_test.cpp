// Vendor nodes beyond the vectors and the bounds sweep (node_bounds_test.cpp): the
// shortcut forms read flush against an inaccessible page, the vendor data length limit,
// the formatter handed other node types, and the shared SAS device-and-topology word on
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "devpath/nodes/vendor.h"
#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/guarded_text.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

SimulatedFirmware& Firmware() { return SimulatedFirmware::Instance(); }

// Stored GUID bytes of the two messaging vendor GUIDs with fields behind them, and of
// one GUID without a meaning.
const char* const UartGuidBytes = "9D9A49372F54894CA02635DA142094E4";  // 37499A9D-542F-4C89-A026-35DA142094E4
const char* const SasGuidBytes = "B4DD87D48B00D911AFDC001083FFCA4D";   // D487DDB4-008B-11D9-AFDC-001083FFCA4D
const char* const PlainGuidBytes = "BA34AD05026F1442952E4DA0398E2BB9"; // 05AD34BA-6F02-4214-952E-4DA0398E2BB9

// A node of Type/SubType and Length: the GUID bytes (as far as they fit), then bytes
// counting up from 0x10.
std::vector<uint8_t> VendorNode(uint8_t Type, uint8_t SubType, const char* GuidBytes, size_t Length) {
  std::vector<uint8_t> Guid = BytesFromHex(GuidBytes);
  std::vector<uint8_t> Node = {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (size_t Index = NodeHeaderLength; Index < Length; Index++) {
    Node.push_back(Index < 20 ? Guid[Index - 4] : static_cast<uint8_t>(0x10 + Index));
  }
  return Node;
}

class VendorNodes : public BackendTest {
 protected:
  // Formats a guarded copy of Node with the given AllowShortcuts.
  std::string Format(const std::vector<uint8_t>& Node, bool AllowShortcuts) {
    return FormatGuardedNode(Backend(), Node, false, AllowShortcuts);
  }

  // Runs the named parser on a guarded copy of Text; the node's bytes, or nullopt.
  std::optional<std::vector<uint8_t>> Parse(const char* Name, const std::u16string& Text) {
    return ParseGuardedText(Backend(), Name, Text);
  }
};

// From the layout on, each form reads the node up to its last byte and no further;
// without AllowShortcuts the same nodes print the general form with all their bytes.
TEST_P(VendorNodes, NodesOfTheirLayoutPrintTheirOwnForm) {
  struct Case {
    const char* Guid;
    size_t Length;
    const char* Text;
  };
  const Case Cases[] = {
      // Map 0x27262524: low two bits 0.
      {UartGuidBytes, 24, "UartFlowCtrl(None)"},
      {UartGuidBytes, 30, "UartFlowCtrl(None)"},
      // Reserved 0x27262524, address 0x2F2E2D2C2B2A2928, unit 0x3736353433323130, word
      // 0x3938 (form 8: a number), port 0x3B3A.
      {SasGuidBytes, 44, "SAS(0x2F2E2D2C2B2A2928,0x3736353433323130,0x3B3A,0x3938,0,0,0,0x27262524)"},
      {SasGuidBytes, 50, "SAS(0x2F2E2D2C2B2A2928,0x3736353433323130,0x3B3A,0x3938,0,0,0,0x27262524)"},
  };
  for (const Case& Row : Cases) {
    std::vector<uint8_t> Node = VendorNode(3, 10, Row.Guid, Row.Length);
    SCOPED_TRACE(HexFromBytes(Node));
    EXPECT_EQ(Format(Node, true), Row.Text);
    std::string General = Format(Node, false);
    EXPECT_EQ(General.rfind("VenMsg(", 0), 0u) << General;
    EXPECT_EQ(General.size(), std::string("VenMsg(").size() + 36 + 1 + 2 * (Row.Length - 20) + 1) << General;
  }
}

// 20 + (n + 1) / 2 must fit 65535: 131030 data digits do (all 65515 bytes), 131029 do as
// well (odd: all zero), 131031 do not and give NULL with nothing allocated.
TEST_P(VendorNodes, VendorDataBeyondTheLengthLimitGivesNull) {
  struct Case {
    size_t Digits;
    size_t Length;  // 0: NULL expected
    uint8_t Byte;   // every vendor byte
  };
  const Case Cases[] = {{131030, 65535, 0xA5}, {131029, 65535, 0}, {131031, 0, 0}, {131032, 0, 0}, {3000000, 0, 0}};
  for (const char* Name : {"VenHw", "VenMsg", "VenMedia"}) {
    for (const Case& Row : Cases) {
      SCOPED_TRACE(std::string(Name) + " with " + std::to_string(Row.Digits) + " data digits");
      PrepareBackend(Backend());
      std::u16string Data;
      for (size_t Index = 0; Index < Row.Digits; Index++) Data.push_back(Index % 2 ? u'5' : u'A');
      std::optional<std::vector<uint8_t>> Node = Parse(Name, u"05AD34BA-6F02-4214-952E-4DA0398E2BB9," + Data);
      if (Row.Length == 0) {
        EXPECT_FALSE(Node.has_value());
        EXPECT_EQ(Firmware().AllocationCount(), 0u);
        continue;
      }
      ASSERT_TRUE(Node.has_value());
      ASSERT_EQ(Node->size(), Row.Length);
      EXPECT_EQ(HexFromBytes(std::vector<uint8_t>(Node->begin() + 4, Node->begin() + 20)), PlainGuidBytes);
      EXPECT_EQ(std::count(Node->begin() + 20, Node->end(), Row.Byte), static_cast<std::ptrdiff_t>(Row.Length - 20));
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
  // The largest node prints in full and reads back to itself.
  PrepareBackend(Backend());
  std::vector<uint8_t> Largest = VendorNode(4, 3, PlainGuidBytes, 65535);
  std::string Text = Format(Largest, false);
  EXPECT_EQ(Text.size(), std::string("VenMedia(").size() + 36 + 1 + 2 * 65515 + 1);
  ParseResult Back = ParseNodeText(Backend(), Text);
  ASSERT_TRUE(Back.Node.has_value());
  EXPECT_TRUE(*Back.Node == Largest);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// Vendor bytes print as two digits each in the node's one append up to 96 bytes and in
// appends of their own beyond; the text is the same on both sides of that boundary.
TEST_P(VendorNodes, VendorBytesPrintTheSameAtEveryLength) {
  for (size_t Bytes : {0, 1, 2, 95, 96, 97, 98, 191, 192, 193, 300}) {
    SCOPED_TRACE(std::to_string(Bytes) + " vendor bytes");
    PrepareBackend(Backend());
    std::vector<uint8_t> Node = VendorNode(1, 4, PlainGuidBytes, 20 + Bytes);
    std::string Expected = "VenHw(05AD34BA-6F02-4214-952E-4DA0398E2BB9";
    if (Bytes != 0) {
      Expected += "," + HexFromBytes(std::vector<uint8_t>(Node.begin() + 20, Node.end()));
    }
    EXPECT_EQ(Format(Node, false), Expected + ")");
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

INSTANTIATE_ON_EVERY_BACKEND(VendorNodes);

// The vendor formatter serves only types 1, 3 and 4; handed any other node it shows the
// node's bytes in the generic form rather than a vendor text with no type word.
TEST(VendorFormatter, OtherNodeTypesPrintTheGenericForm) {
  Firmware().Reset();
  for (uint8_t Type : {0, 2, 5, 0x7F}) {
    std::vector<uint8_t> Node = VendorNode(Type, 4, PlainGuidBytes, 21);
    SCOPED_TRACE(HexFromBytes(Node));
    GuardedNodeBytes Guarded(Node);
    PathTextBuffer Buffer = {};
    FormatVendorNode(&Buffer, Guarded.Node(), false, true);
    ASSERT_NE(Buffer.Text, nullptr);
    EXPECT_EQ(Narrow(std::u16string(Buffer.Text, Buffer.TextLength)), GenericNodeText(Node));
    Firmware().BootServices()->FreePool(Buffer.Text);
  }
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// ---------------------------------------------------------------------------------------
// The device-and-topology word through the two shared routines (host code only: the
// image exports no more than its tables).

class SasTopology : public testing::Test {
 protected:
  void SetUp() override { Firmware().Reset(); }
};

TEST_F(SasTopology, WordsPrintWithoutATrailingComma) {
  struct Case {
    UINT16 Word;
    const char* Text;
  };
  const Case Cases[] = {
      {0x0000, "NoTopology,0,0,0"},
      {0x0010, "NoTopology,0,0,0"},            // kind bits alone: still no topology
      {0xFF70, "NoTopology,0,0,0"},            // nor with bay and location bits
      {0x0003, "0x3,0,0,0"},                   // forms above 2 are numbers
      {0x000F, "0xF,0,0,0"},
      {0x0081, "0x81,0,0,0"},                  // connection 2 or 3 is a number
      {0x00C2, "0xC2,0,0,0"},
      {0x0080, "0x80,0,0,0"},
      {0x0001, "SAS,Internal,Direct,0"},
      {0x0071, "SATA,External,Expanded,0"},
      {0x0172, "SATA,External,Expanded,0x2"},
      {0x0002, "SAS,Internal,Direct,0x1"},
      {0xFF02, "SAS,Internal,Direct,0x100"},
      {0x2022, "SAS,External,Direct,0x21"},
      {0x0052, "SATA,Internal,Expanded,0x1"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE("word " + std::to_string(Row.Word));
    PathTextBuffer Buffer = {};
    AppendFormatted(&Buffer, u"SAS(");
    AppendSasTopology(&Buffer, Row.Word);
    EXPECT_EQ(Narrow(std::u16string(Buffer.Text, Buffer.TextLength)), std::string("SAS(") + Row.Text);
    Firmware().BootServices()->FreePool(Buffer.Text);
  }
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

TEST_F(SasTopology, WordsFromText) {
  struct Case {
    const char16_t* Kind;
    const char16_t* Location;
    const char16_t* Connection;
    const char16_t* Bay;
    UINT16 Word;
  };
  const Case Cases[] = {
      {u"NoTopology", u"External", u"Expanded", u"9", 0x0000},  // the rest is not read
      {u"SATA", u"External", u"Expanded", u"2", 0x0172},
      {u"SAS", u"Internal", u"Direct", u"0", 0x0001},
      {u"SAS", u"Internal", u"Direct", u"", 0x0001},
      {u"SAS", u"Internal", u"Direct", u"65536", 0x0001},       // low 16 bits 0: no bay
      {u"SAS", u"Internal", u"Direct", u"1", 0x0002},
      {u"SAS", u"Internal", u"Direct", u"256", 0xFF02},
      {u"SAS", u"Internal", u"Direct", u"257", 0x0002},         // (257 - 1) mod 256 = 0
      {u"SAS", u"3", u"7", u"1", 0x00E2},                        // 3 AND 1, 7 AND 3
      {u"SATA", u"0x1", u"2", u"0", 0x00B1},
      {u"SAS", u"external", u"expanded", u"0", 0x0001},          // keywords are case-sensitive
      {u"0x1234", u"External", u"Expanded", u"2", 0x1234},       // a number: the rest is not read
      {u"70000", u"", u"", u"", static_cast<UINT16>(70000)},
      {u"sata", u"External", u"Expanded", u"2", 0x0000},
      {u"", u"", u"", u"", 0x0000},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Narrow(std::u16string(Row.Kind)) + "," + Narrow(std::u16string(Row.Location)) + "," +
                 Narrow(std::u16string(Row.Connection)) + "," + Narrow(std::u16string(Row.Bay)));
    EXPECT_EQ(SasTopologyFromText(Row.Kind, Row.Location, Row.Connection, Row.Bay), Row.Word);
  }
}

// Every word whose text is decoded into words reads back as itself, except the high
// byte of a form-1 word; the numbers read back as themselves.
TEST_F(SasTopology, PrintedWordsReadBack) {
  for (UINT32 Word = 0; Word <= 0xFFFF; Word++) {
    PathTextBuffer Buffer = {};
    AppendSasTopology(&Buffer, static_cast<UINT16>(Word));
    std::u16string Text(Buffer.Text, Buffer.TextLength);
    Firmware().BootServices()->FreePool(Buffer.Text);
    std::vector<std::u16string> Parts;
    size_t Start = 0;
    for (size_t Comma; (Comma = Text.find(u',', Start)) != std::u16string::npos; Start = Comma + 1) {
      Parts.push_back(Text.substr(Start, Comma - Start));
    }
    Parts.push_back(Text.substr(Start));
    ASSERT_EQ(Parts.size(), 4u) << Narrow(Text);
    UINT16 Back = SasTopologyFromText(Parts[0].c_str(), Parts[1].c_str(), Parts[2].c_str(), Parts[3].c_str());
    UINT16 Expected = static_cast<UINT16>(Word);
    if ((Word & 0x8F) == 0) {
      Expected = 0;
    } else if ((Word & 0x0F) == 1 && (Word & 0x80) == 0) {
      Expected = static_cast<UINT16>(Word & 0x00FF);
    }
    ASSERT_EQ(Back, Expected) << Narrow(Text);
  }
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

}  // namespace
