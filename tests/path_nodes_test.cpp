// A path node by node through each backend's tables: offsets, kinds and texts, why a
// node prints in the generic form, and a malformed path listed up to its bad node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pathtext/path_nodes.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/library_backends.h"
#include "tests/support/text_util.h"

namespace {

class PathNodes : public BackendTest {
 protected:
  // Gathers the current backend's formatter, parser and generic-name tables into the one argument
  // that the reason lookup and the listing take, so the same expectations run against each
  // backend's own rows.
  PathTextTables Tables() const { return {Backend().Formatters, Backend().Parsers, Backend().GenericNames}; }
};

// The UART flow control GUID 37499A9D-542F-4C89-A026-35DA142094E4 as stored.
const char* const UartGuid = "9D9A4937 2F54 894C A02635DA142094E4";

struct ReasonCase {
  std::string Hex;  // one node
  bool AllowShortcuts;
  GenericFormCause Cause;
  // Smallest whole node size in bytes, header included; 0 in the rows whose cause is not
  // ShorterThanLayout.
  size_t LayoutLength;
  std::string Text;  // GenericFormReasonText
};

TEST_P(PathNodes, TellsWhyANodeIsGeneric) {
  // Each Hex opens with type, subtype and a little-endian Length that counts the 4-byte header:
  // 0101 0500 01 is type 1, subtype 1, Length 5, one byte short of the 6-byte layout. Being too
  // short outranks an unended string: the 17-byte ACPI node (0x11) reports 19, while the 19-byte
  // one (0x13) is long enough and fails only because 41 42 43 holds no ending 0.
  const std::vector<ReasonCase> Cases = {
      {"0101 0600 001F", false, GenericFormCause::None, 0, ""},
      {"0101 0500 01", false, GenericFormCause::ShorterThanLayout, 6, "shorter than its 6-byte layout"},
      {"0101 0400", false, GenericFormCause::ShorterThanLayout, 6, "shorter than its 6-byte layout"},
      // Three empty strings behind the 16 fixed bytes make the shortest expanded ACPI node.
      {"0202 1100 D041030A 00000000 00000000 00", false, GenericFormCause::ShorterThanLayout, 19,
       "shorter than its 19-byte layout"},
      {"0202 1300 D041030A 00000000 00000000 414243", false, GenericFormCause::UnendedString, 0,
       "a string not ended within its Length"},
      // A file path whose last character is cut in half, and one with no room for any.
      {"0404 0700 4100 00", false, GenericFormCause::UnendedString, 0, "a string not ended within its Length"},
      {"0404 0400", false, GenericFormCause::ShorterThanLayout, 6, "shorter than its 6-byte layout"},
      {"0501 0A00 0600 0000 5058", false, GenericFormCause::UnendedString, 0, "a string not ended within its Length"},
      // The UART flow control form needs 24 bytes; as a plain vendor node 21 are enough.
      {std::string("030A 1500 ") + UartGuid + " 00", true, GenericFormCause::ShorterThanLayout, 24,
       "shorter than its 24-byte layout"},
      {std::string("030A 1500 ") + UartGuid + " 00", false, GenericFormCause::None, 0, ""},
      {"030A 0A00 9D9A4937 2F54", false, GenericFormCause::ShorterThanLayout, 20, "shorter than its 20-byte layout"},
      {"0363 0400", false, GenericFormCause::NoFormatter, 0, "no formatter for its subtype"},
      {"2001 0500 AA", false, GenericFormCause::NoFormatter, 0, "no formatter for its type"},
      {"7FFF 0400", false, GenericFormCause::NoFormatter, 0, "no formatter for its subtype"},
  };
  for (const ReasonCase& Case : Cases) {
    // The UART node appears twice with the same Hex, so the trace needs the flag to tell the two
    // rows apart.
    SCOPED_TRACE(Case.Hex + (Case.AllowShortcuts ? " with shortcuts" : ""));
    // The guarded copy makes a probe that reads past the node's last byte fault instead of passing
    // unnoticed.
    GuardedBytes Node(BytesFromHex(Case.Hex));
    GenericFormReason Reason = FindGenericFormReason(
        Tables(), reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.Data()), false, Case.AllowShortcuts);
    EXPECT_EQ(Reason.Cause, Case.Cause);
    EXPECT_EQ(Reason.LayoutLength, Case.LayoutLength);
    EXPECT_EQ(GenericFormReasonText(Reason), Case.Text);
  }
  EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "the probes release every text they make";
}

TEST_P(PathNodes, ListsEveryNodeOfAPathList) {
  // Two paths back to back, 39 bytes: the first ends with the end node at 25, the second starts at
  // 29. The end-of-instance node at 17 separates instances but does not end the path.
  std::vector<uint8_t> Bytes =
      BytesFromHex("02010C00D041030A00000000 0101 0500 1F 7F010400 0363 0400 7FFF0400 0101 0600 0002 7FFF0400");
  GuardedBytes Guarded(Bytes);
  PathNodeListing Listing = ListDevicePathNodes(Tables(), Guarded.Data(), Bytes.size(), false, false);
  EXPECT_FALSE(Listing.Malformed) << Listing.Error;
  struct Expected {
    // Counted from the start of the whole list, not of the node's own path: 12 + 5 + 4 + 4 + 4
    // puts the second path's first node at 29.
    size_t Offset;
    uint8_t Type, SubType;
    size_t Length;
    std::string Text;
    GenericFormCause Cause;
    bool EndOfPath;
  };
  // Generic texts carry the subtype and then any bytes behind the header, so the 5-byte node at 12
  // gives HardwarePath(0x1,1F) and the bare header at 21 gives Msg(0x63). End-of-path nodes are
  // listed too, with empty text.
  const std::vector<Expected> Nodes = {
      {0, 2, 1, 12, "PciRoot(0x0)", GenericFormCause::None, false},
      {12, 1, 1, 5, "HardwarePath(0x1,1F)", GenericFormCause::ShorterThanLayout, false},
      {17, 0x7F, 1, 4, ",", GenericFormCause::None, false},
      {21, 3, 0x63, 4, "Msg(0x63)", GenericFormCause::NoFormatter, false},
      {25, 0x7F, 0xFF, 4, "", GenericFormCause::None, true},
      {29, 1, 1, 6, "Pci(0x2,0x0)", GenericFormCause::None, false},
      {35, 0x7F, 0xFF, 4, "", GenericFormCause::None, true},
  };
  // Must stop the test on a mismatch, because the loop below indexes Listing.Nodes by the expected
  // count.
  ASSERT_EQ(Listing.Nodes.size(), Nodes.size());
  for (size_t Index = 0; Index < Nodes.size(); Index++) {
    SCOPED_TRACE(Index);
    const ListedNode& Node = Listing.Nodes[Index];
    EXPECT_EQ(Node.Offset, Nodes[Index].Offset);
    EXPECT_EQ(Node.Type, Nodes[Index].Type);
    EXPECT_EQ(Node.SubType, Nodes[Index].SubType);
    EXPECT_EQ(Node.Length, Nodes[Index].Length);
    EXPECT_EQ(Narrow(Node.Text), Nodes[Index].Text);
    EXPECT_EQ(Node.Generic.Cause, Nodes[Index].Cause);
    EXPECT_EQ(Node.EndOfPath, Nodes[Index].EndOfPath);
  }
}

TEST_P(PathNodes, ListsAMalformedPathUpToItsBadNode) {
  struct Case {
    std::string Hex;
    size_t NodesBefore;
    // Where the bad node starts or, when the end node is missing, where the bytes run out.
    size_t ErrorOffset;
    std::string Error;
  };
  // The first node takes 12 bytes, so in the third row a Length of 8 would end at 20 of 18 bytes.
  // In the last row the first path is complete (6 + 4 = 10), yet the two bytes behind it are taken
  // as the start of another path and make the list malformed.
  const std::vector<Case> Cases = {
      {"02010C00D041030A00000000 0101 0200 7FFF0400", 1, 12,
       "node at byte offset 12 has Length 2, below the 4-byte header"},
      {"02010C00D041030A00000000 0101", 1, 12, "node header at byte offset 12 runs past the end of the 14 bytes"},
      {"02010C00D041030A00000000 0101 0800 001F", 1, 12,
       "node at byte offset 12 (Length 8) runs past the end of the 18 bytes"},
      {"0101 0600 0002", 1, 6, "no end-of-path node within the 6 bytes (the path stops at byte offset 6)"},
      {"0101 0600 0002 7FFF0400 0404", 2, 10, "node header at byte offset 10 runs past the end of the 12 bytes"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.Hex);
    std::vector<uint8_t> Bytes = BytesFromHex(Row.Hex);
    GuardedBytes Guarded(Bytes);
    PathNodeListing Listing = ListDevicePathNodes(Tables(), Guarded.Data(), Bytes.size(), false, false);
    EXPECT_TRUE(Listing.Malformed);
    // The nodes before the fault stay in the listing, so a caller has to look at Malformed and not
    // at whether Nodes is empty.
    EXPECT_EQ(Listing.Nodes.size(), Row.NodesBefore);
    EXPECT_EQ(Listing.ErrorOffset, Row.ErrorOffset);
    EXPECT_EQ(Listing.Error, Row.Error);
  }
}

// With each allocation failing in turn, listing a path whose nodes need probing (a
// short one, one without a formatter) is refused as out of resources, naming an offset
// within the path, and leaves no pool behind.
TEST_P(PathNodes, ListingSurvivesEveryAllocationFailure) {
  std::vector<uint8_t> Bytes = BytesFromHex("02010C00D041030A00000000 0101 0500 1F 7F010400 0363 0400 7FFF0400");
  GuardedBytes Guarded(Bytes);
  const std::vector<size_t> Offsets = {0, 12, 17, 21, 25};
  size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
    PathNodeListing Listing = ListDevicePathNodes(Tables(), Guarded.Data(), Bytes.size(), false, false);
    std::vector<size_t> Listed;
    for (const ListedNode& Node : Listing.Nodes) Listed.push_back(Node.Offset);
    if (Failing == 0) {
      EXPECT_FALSE(Listing.Malformed) << Listing.Error;
      EXPECT_EQ(Listed, Offsets);
      return;
    }
    EXPECT_TRUE(Listing.Malformed);
    EXPECT_EQ(Listing.Error.rfind("out of resources", 0), 0u) << Listing.Error;
    EXPECT_LT(Listing.ErrorOffset, Bytes.size());
    // The nodes listed are those before the refusal, as the clean listing has them.
    ASSERT_LE(Listed.size(), Offsets.size());
    EXPECT_EQ(Listed, std::vector<size_t>(Offsets.begin(), Offsets.begin() + Listed.size()));
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  EXPECT_GT(Allocations, 0u);
}

// TEST_P only defines test patterns; this line supplies the backends they run on.
INSTANTIATE_ON_EVERY_BACKEND(PathNodes);

}  // namespace
