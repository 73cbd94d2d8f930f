// Hardware and ACPI nodes beyond the vectors and the bounds sweep (node_bounds_test.cpp):
// nodes of their layout read flush against an inaccessible page, expanded ACPI strings
// that run out of the node, EISA texts whose HID does not read back, and the 16-bit
// length refusals of the expanded ACPI and ACPI address parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/guarded_text.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

// The shortest node each kind's form is printed for is NodeMinimumLength of its type
// and subtype.
struct FixedKind {
  const char* Name;  // the node's text name
  uint8_t Type;
  uint8_t SubType;
};

const FixedKind FixedKinds[] = {
    {"Pci", 1, 1},  {"PcCard", 1, 2}, {"MemoryMapped", 1, 3}, {"Ctrl", 1, 5},
    {"BMC", 1, 6},  {"Acpi", 2, 1},   {"AcpiEx", 2, 2},       {"AcpiAdr", 2, 3},
};

// A node of the given kind and length whose bytes behind the header count up from 0x41
// (letters, so expanded ACPI strings are never terminated).
std::vector<uint8_t> PatternNode(uint8_t Type, uint8_t SubType, size_t Length) {
  std::vector<uint8_t> Node = {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (size_t Index = NodeHeaderLength; Index < Length; Index++) {
    Node.push_back(static_cast<uint8_t>(0x41 + Index % 26));
  }
  return Node;
}

class HardwareAcpiNodes : public BackendTest {
 protected:
  // Runs the named parser on a guarded copy of Text; the node's bytes, or nullopt.
  std::optional<std::vector<uint8_t>> Parse(const char* Name, const std::u16string& Text) {
    return ParseGuardedText(Backend(), Name, Text);
  }
};

// At the layout's length (and a few bytes beyond) each kind prints its own form, reading
// up to the last byte before the guard page and no further. Expanded ACPI nodes need
// their strings terminated, so they get NULs at the end.
TEST_P(HardwareAcpiNodes, NodesOfTheirLayoutPrintTheirOwnForm) {
  for (const FixedKind& Kind : FixedKinds) {
    const size_t Length = NodeMinimumLength(Kind.Type, Kind.SubType);
    ASSERT_NE(Length, 0u) << Kind.Name;
    for (size_t Extra = 0; Extra < 6; Extra++) {
      std::vector<uint8_t> Node = PatternNode(Kind.Type, Kind.SubType, Length + Extra);
      if (Kind.SubType == 2 && Kind.Type == 2) {
        Node[Node.size() - 1] = Node[Node.size() - 2] = Node[Node.size() - 3] = 0;
      }
      SCOPED_TRACE(std::string(Kind.Name) + ": " + HexFromBytes(Node));
      for (bool DisplayOnly : {false, true}) {
        std::string Text = FormatGuardedNode(Backend(), Node, DisplayOnly);
        EXPECT_NE(Text.find('('), std::string::npos) << Text;
        EXPECT_EQ(Text.back(), ')') << Text;
        EXPECT_EQ(Text.rfind(Kind.Type == 1 ? "HardwarePath(" : "AcpiPath(", 0), std::string::npos) << Text;
      }
    }
  }
}

// Expanded ACPI strings: each must end within the node, found behind the NUL of the one
// before. Any string running into the end of the node gives the generic form.
TEST_P(HardwareAcpiNodes, ExpandedAcpiStringsThatDoNotEndInTheNodePrintTheGenericForm) {
  struct Case {
    const char* Strings;  // bytes from offset 16, in hexadecimal
    const char* Text;     // "" for the generic form
  };
  const Case Cases[] = {
      {"000000", "AcpiEx(@@@0000,@@@0000,0x0,,,)"},
      {"41000000", "AcpiEx(@@@0000,@@@0000,0x0,A,,)"},
      {"00410000", "AcpiExp(@@@0000,0,A)"},
      {"00004100", "AcpiEx(@@@0000,@@@0000,0x0,,A,)"},
      {"0000", ""},         // CIDSTR would start at the end of the node
      {"000041", ""},       // CIDSTR runs into the end
      {"00414243", ""},     // UIDSTR runs into the end
      {"41424344", ""},     // HIDSTR runs into the end
      {"4100420043", ""},   // CIDSTR runs into the end
      {"41004200430000", "AcpiEx(@@@0000,@@@0000,0x0,A,C,B)"},  // a spare byte behind CIDSTR
  };
  for (const Case& Row : Cases) {
    std::vector<uint8_t> Node = BytesFromHex("02020000000000000000000000000000" + std::string(Row.Strings));
    Node[2] = static_cast<uint8_t>(Node.size());
    SCOPED_TRACE(HexFromBytes(Node));
    std::string Expected = *Row.Text ? Row.Text : GenericNodeText(Node);
    EXPECT_EQ(FormatGuardedNode(Backend(), Node, false), Expected);
    if (!*Row.Text) {
      EXPECT_EQ(FormatGuardedNode(Backend(), Node, true), Expected);
    }
  }
}

// HID texts whose id lacks the PNP letters print as a number ("Acpi(0x%08x,...)"), which
// the parser reads as letters again, so they cannot be vectors with a round trip. The
// first three characters are letters (low 5 bits), the rest the product number; a text
// of fewer than three characters is read only to its NUL, a missing letter counting 0.
TEST_P(HardwareAcpiNodes, EisaTextsWithoutPnpLetters) {
  struct Case {
    const char* Text;
    const char* Node;     // expected bytes
    const char* Printed;  // what that node prints
  };
  const Case Cases[] = {
      // '0' 0x10, 'x' 0x18, '1' 0x11 -> 0x4311; product 0x2345678 keeps 0x5678.
      {"0x12345678,0", "02010C001143785600000000", "Acpi(0x56784311,0x0)"},
      // 'P' 0x10, 'N' 0x0E -> 0x41C0, third letter and product 0.
      {"PN,1", "02010C00C041000001000000", "Acpi(0x000041C0,0x1)"},
      {"P,2", "02010C000040000002000000", "Acpi(0x00004000,0x2)"},
      {",3", "02010C000000000003000000", "Acpi(0x00000000,0x3)"},
      {"", "02010C000000000000000000", "Acpi(0x00000000,0x0)"},
      // "ABC" -> 1, 2, 3: 0x0443; product 0x1 -> 0x00010443.
      {"ABC1,9", "02010C004304010009000000", "Acpi(0x00010443,0x9)"},
      // A product that overflows 64 bits is refused and counts 0.
      {"PNQ1FFFFFFFFFFFFFFFF,0", "02010C00D141000000000000", "Acpi(0x000041D1,0x0)"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(std::string("Acpi(") + Row.Text + ")");
    std::optional<std::vector<uint8_t>> Node = Parse("Acpi", Wide(Row.Text));
    ASSERT_TRUE(Node.has_value());
    EXPECT_EQ(HexFromBytes(*Node), Row.Node);
    EXPECT_EQ(FormatGuardedNode(Backend(), *Node, false), Row.Printed);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
  // The same reading for the ids of the expanded node, texts ending right at the guard.
  std::optional<std::vector<uint8_t>> Node = Parse("AcpiEx", u"PN,P");
  ASSERT_TRUE(Node.has_value());
  EXPECT_EQ(HexFromBytes(*Node), "02021300C04100000000000000400000000000");
  Node = Parse("AcpiExp", u"P");
  ASSERT_TRUE(Node.has_value());
  EXPECT_EQ(HexFromBytes(*Node), "02021300004000000000000000000000000000");
}

// The expanded node's three strings together may hold 65516 characters (Length 65535);
// one more, in any of them, gives NULL with nothing allocated. The largest node prints
// and parses back to itself.
TEST_P(HardwareAcpiNodes, ExpandedAcpiStringsBeyondTheLengthLimitGiveNull) {
  struct Case {
    size_t Hid, Cid, Uid;
    bool Fits;
  };
  const Case Cases[] = {
      {65516, 0, 0, true}, {65517, 0, 0, false}, {0, 65517, 0, false}, {0, 0, 65517, false},
      {30000, 30000, 5516, true}, {30000, 30000, 5517, false}, {1000000, 1000000, 1000000, false},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE("strings of " + std::to_string(Row.Hid) + ", " + std::to_string(Row.Cid) + ", " +
                 std::to_string(Row.Uid) + " characters");
    PrepareBackend(Backend());
    std::u16string Text = u"PNP0A03,PNP0A08,7," + std::u16string(Row.Hid, u'H') + u"," +
                          std::u16string(Row.Cid, u'C') + u"," + std::u16string(Row.Uid, u'U');
    std::optional<std::vector<uint8_t>> Node = Parse("AcpiEx", Text);
    if (!Row.Fits) {
      EXPECT_FALSE(Node.has_value());
      EXPECT_EQ(Firmware().AllocationCount(), 0u);
      continue;
    }
    ASSERT_TRUE(Node.has_value());
    ASSERT_EQ(Node->size(), 19 + Row.Hid + Row.Cid + Row.Uid);
    EXPECT_EQ((*Node)[2] | ((*Node)[3] << 8), 65535);
    // HIDSTR, UIDSTR, CIDSTR, each behind the NUL of the one before.
    std::vector<uint8_t> Strings(Node->begin() + 16, Node->end());
    std::vector<uint8_t> Expected(Row.Hid, 'H');
    Expected.push_back(0);
    Expected.insert(Expected.end(), Row.Uid, 'U');
    Expected.push_back(0);
    Expected.insert(Expected.end(), Row.Cid, 'C');
    Expected.push_back(0);
    EXPECT_TRUE(Strings == Expected);
    std::string Printed = FormatGuardedNode(Backend(), *Node, false);
    EXPECT_EQ(Printed, "AcpiEx(PNP0A03,PNP0A08,0x7," + std::string(Row.Hid, 'H') + "," + std::string(Row.Cid, 'C') +
                           "," + std::string(Row.Uid, 'U') + ")");
    ParseResult Back = ParseNodeText(Backend(), Printed);
    ASSERT_TRUE(Back.Node.has_value());
    EXPECT_TRUE(*Back.Node == *Node);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
  // AcpiExp holds one string: 65516 characters fit, 65517 do not.
  PrepareBackend(Backend());
  std::optional<std::vector<uint8_t>> Node = Parse("AcpiExp", u"PNP0A05,0," + std::u16string(65516, u'U'));
  ASSERT_TRUE(Node.has_value());
  EXPECT_EQ(Node->size(), 65535u);
  EXPECT_EQ((*Node)[16], 0);
  EXPECT_EQ((*Node)[17], 'U');
  EXPECT_EQ((*Node)[65533], 0);
  EXPECT_EQ((*Node)[65534], 0);
  PrepareBackend(Backend());
  EXPECT_FALSE(Parse("AcpiExp", u"PNP0A05,0," + std::u16string(65517, u'U')).has_value());
  EXPECT_EQ(Firmware().AllocationCount(), 0u);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

std::u16string AdrList(size_t Count) {
  std::u16string Text;
  for (size_t Index = 0; Index < Count; Index++) {
    if (Index != 0) Text += u",";
    Text += Wide(std::to_string(Index + 1));
  }
  return Text;
}

// The ACPI address node holds at most 16382 ADRs (Length 65532); with one more the
// parser returns NULL without allocating anything.
TEST_P(HardwareAcpiNodes, AdrsBeyondTheLengthLimitGiveNull) {
  std::optional<std::vector<uint8_t>> Node = Parse("AcpiAdr", AdrList(16382));
  ASSERT_TRUE(Node.has_value());
  ASSERT_EQ(Node->size(), 65532u);
  EXPECT_EQ((*Node)[2] | ((*Node)[3] << 8), 65532);
  // ADR k is k + 1: first, second and last slots.
  EXPECT_EQ(HexFromBytes(std::vector<uint8_t>(Node->begin() + 4, Node->begin() + 12)), "0100000002000000");
  EXPECT_EQ(HexFromBytes(std::vector<uint8_t>(Node->end() - 4, Node->end())), "FE3F0000");
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);

  PrepareBackend(Backend());
  EXPECT_FALSE(Parse("AcpiAdr", AdrList(16383)).has_value());
  EXPECT_EQ(Firmware().AllocationCount(), 0u);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// The ADRs are counted before the node is allocated, so however many there are the node
// is allocated once, at its final length; when that allocation fails the parser returns
// NULL and nothing is left in pool.
TEST_P(HardwareAcpiNodes, AdrNodeIsAllocatedOnceAtItsFinalLength) {
  for (size_t Adrs : {1u, 3u, 100u, 16382u}) {
    SCOPED_TRACE(std::to_string(Adrs) + " ADRs");
    PrepareBackend(Backend());
    std::optional<std::vector<uint8_t>> Node = Parse("AcpiAdr", AdrList(Adrs));
    ASSERT_TRUE(Node.has_value());
    EXPECT_EQ(Node->size(), 4 + 4 * Adrs);
    EXPECT_EQ(Firmware().AllocationCount(), 1u);

    PrepareBackend(Backend());
    Firmware().ArmFault(FirmwareFault::Allocation(1));
    EXPECT_FALSE(Parse("AcpiAdr", AdrList(Adrs)).has_value());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

INSTANTIATE_ON_EVERY_BACKEND(HardwareAcpiNodes);

}  // namespace
