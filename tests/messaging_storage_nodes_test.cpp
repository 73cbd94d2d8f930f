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

INSTANTIATE_ON_EVERY_BACKEND(StorageNodes);

}  // namespace
