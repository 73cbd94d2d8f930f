// Storage and bus nodes of exactly their layout, flush with an inaccessible page: each
// prints the kind's form and reads back as a node of the kind's length. Shorter nodes
// and the parsers' reads are swept with every family in node_bounds_test.cpp.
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

// Each kind's fixed length is NodeMinimumLength of messaging type 3 and its subtype.
struct StorageKind {
  const char* Name;  // node name, also the parser key
  uint8_t SubType;
};

const StorageKind StorageKinds[] = {
    {"Ata", 1},   {"Scsi", 2},  {"Fibre", 3},    {"I1394", 4},  {"I2O", 6},  {"Infiniband", 9}, {"Unit", 17},
    {"Sata", 18}, {"FibreEx", 21}, {"SasEx", 22}, {"NVMe", 23}, {"UFS", 25}, {"SD", 26},         {"eMMC", 29},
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

// At exactly the layout's length the node prints in its own form, read from the last
// byte before the guard page without touching it, and its text reads back as the node's
// name.
TEST_P(StorageNodes, FullLengthNodesPrintTheirOwnForm) {
  for (const StorageKind& Kind : StorageKinds) {
    const size_t Length = NodeMinimumLength(3, Kind.SubType);
    ASSERT_NE(Length, 0u) << Kind.Name;
    std::vector<uint8_t> Node = PatternNode(Kind.SubType, Length);
    SCOPED_TRACE(std::string(Kind.Name) + ": " + HexFromBytes(Node));
    std::string Text = FormatGuardedNode(Backend(), Node, false);
    EXPECT_EQ(Text.rfind(std::string(Kind.Name) + "(", 0), 0u) << Text;
    EXPECT_EQ(Text.back(), ')') << Text;
    ParseResult Parsed = ParseNodeText(Backend(), Text);
    ASSERT_TRUE(Parsed.HasParser) << Text;
    ASSERT_TRUE(Parsed.Node.has_value()) << Text;
    EXPECT_EQ(Parsed.Node->size(), Length) << Text;
    EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
  }
}

INSTANTIATE_ON_EVERY_BACKEND(StorageNodes);

}  // namespace
