// Storage and bus node formatters against nodes flush with an inaccessible page: every
// length below a kind's layout prints the generic form, the full layout prints the
// kind's form, and no formatter reads past Length; their parsers against guarded text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

struct StorageKind {
  const char* Name;  // node name, also the parser key
  uint8_t SubType;
  size_t Length;     // the kind's fixed length
};

const StorageKind StorageKinds[] = {
    {"Ata", 1, 8},       {"Scsi", 2, 8},     {"Fibre", 3, 24},   {"I1394", 4, 16}, {"I2O", 6, 8},
    {"Infiniband", 9, 48}, {"Unit", 17, 5},  {"Sata", 18, 10},   {"FibreEx", 21, 24}, {"SasEx", 22, 24},
    {"NVMe", 23, 16},    {"UFS", 25, 6},     {"SD", 26, 5},      {"eMMC", 29, 5},
};

// A messaging node of the given subtype and length whose data bytes count up from 0xA0.
std::vector<uint8_t> PatternNode(uint8_t SubType, size_t Length) {
  std::vector<uint8_t> Node = {3, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (size_t Index = NodeHeaderLength; Index < Length; Index++) {
    Node.push_back(static_cast<uint8_t>(0xA0 + Index));
  }
  return Node;
}

class StorageNodes : public BackendTest {};

// Lengths 4 to layout - 1: the generic form of exactly the bytes given, with and
// without DisplayOnly (which only ATA looks at).
TEST_P(StorageNodes, ShortNodesPrintTheGenericForm) {
  for (const StorageKind& Kind : StorageKinds) {
    for (size_t Length = NodeHeaderLength; Length < Kind.Length; Length++) {
      std::vector<uint8_t> Node = PatternNode(Kind.SubType, Length);
      SCOPED_TRACE(std::string(Kind.Name) + " node of " + std::to_string(Length) + " bytes: " + HexFromBytes(Node));
      EXPECT_EQ(FormatGuardedNode(Backend(), Node, false), GenericNodeText(Node));
      EXPECT_EQ(FormatGuardedNode(Backend(), Node, true), GenericNodeText(Node));
      EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
    }
  }
}

// At exactly the layout's length the node prints in its own form, read from the last
// byte before the guard page without touching it, and its text reads back as the node's
// name.
TEST_P(StorageNodes, FullLengthNodesPrintTheirOwnForm) {
  for (const StorageKind& Kind : StorageKinds) {
    std::vector<uint8_t> Node = PatternNode(Kind.SubType, Kind.Length);
    SCOPED_TRACE(std::string(Kind.Name) + ": " + HexFromBytes(Node));
    std::string Text = FormatGuardedNode(Backend(), Node, false);
    EXPECT_EQ(Text.rfind(std::string(Kind.Name) + "(", 0), 0u) << Text;
    EXPECT_EQ(Text.back(), ')') << Text;
    ParseResult Parsed = ParseNodeText(Backend(), Text);
    ASSERT_TRUE(Parsed.HasParser) << Text;
    ASSERT_TRUE(Parsed.Node.has_value()) << Text;
    EXPECT_EQ(Parsed.Node->size(), Kind.Length) << Text;
    EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
  }
}

// Parameter texts that end exactly where the readable memory ends: no parser reads past
// the terminating NUL of its text, however the text stops (empty, inside a parameter,
// on a trailing comma, on an NVMe group separator).
TEST_P(StorageNodes, ParsersStayWithinTheirText) {
  const char* const Texts[] = {"", "1", "1,", "1,2,3,4,5,6,7,8,9", "Secondary,Slave", "0x1,01-02-03-",
                               "0x1,-", "0x5000,0x1,0x1,SATA,External,Expanded", "0x1,E0C14753-F9BE"};
  for (const StorageKind& Kind : StorageKinds) {
    for (const char* Text : Texts) {
      SCOPED_TRACE(std::string(Kind.Name) + "(" + Text + ")");
      std::optional<std::vector<uint8_t>> Node = ParseGuardedText(Backend(), Kind.Name, Wide(Text));
      ASSERT_TRUE(Node.has_value());
      EXPECT_EQ(Node->size(), Kind.Length);
      EXPECT_EQ((*Node)[0], 3);
      EXPECT_EQ((*Node)[1], Kind.SubType);
      EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(StorageNodes);

}  // namespace
