// Media and BBS node cases too long for a vector line: BBS descriptions at the 16-bit
// node limit, file paths of every length up to it, and nodes read flush against a guard.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/guarded_node.h"
#include "tests/support/guarded_text.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

class MediaNodes : public BackendTest {
 protected:
  // Formats the node bytes, placed Shift bytes before an inaccessible page, and returns
  // the text exactly (wide); checks the buffer's invariants on the way.
  std::u16string Format(const std::vector<uint8_t>& Node, bool DisplayOnly = false, size_t Shift = 0) {
    NodeFormatter Formatter = FindFormatter(Backend(), Node[0], Node[1]);
    EXPECT_NE(Formatter, nullptr);
    if (Formatter == nullptr) return u"";
    GuardedBytes Guarded(Node, Shift);
    PathTextBuffer Buffer = {};
    Formatter(&Buffer, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Guarded.Data()), DisplayOnly, FALSE);
    std::u16string Text;
    if (Buffer.Text != nullptr) {
      EXPECT_GE(Buffer.CapacityBytes, 2 * Buffer.TextLength + 2);
      EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
      Text.assign(Buffer.Text, Buffer.TextLength);
      Firmware().BootServices()->FreePool(Buffer.Text);
    }
    return Text;
  }
};

std::vector<uint8_t> FilePathNode(const std::u16string& Path, size_t ExtraBytes = 0) {
  size_t Length = 4 + 2 * (Path.size() + 1) + ExtraBytes;
  std::vector<uint8_t> Node = {0x04, 0x04, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (char16_t Unit : Path) {
    Node.push_back(static_cast<uint8_t>(Unit));
    Node.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  Node.push_back(0);
  Node.push_back(0);
  Node.resize(Length, 0xEE);
  return Node;
}

// A path of Count characters mixing ASCII, Latin-1 and wider characters, so that a
// piece boundary that drops, repeats or truncates a character shows.
std::u16string SamplePath(size_t Count) {
  std::u16string Path;
  for (size_t Index = 0; Index < Count; Index++) {
    switch (Index % 7) {
      case 3: Path.push_back(u'\\'); break;
      case 5: Path.push_back(static_cast<char16_t>(0x00E9)); break;
      case 6: Path.push_back(static_cast<char16_t>(0x4E2D + Index % 5)); break;
      default: Path.push_back(static_cast<char16_t>(u'a' + Index % 26)); break;
    }
  }
  return Path;
}

// The file path prints as its whole text at every length up to the largest node, and
// from an odd address.
TEST_P(MediaNodes, FilePathPrintsItsWholeText) {
  for (size_t Count : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{511}, size_t{512},
                       size_t{513}, size_t{32764}}) {
    SCOPED_TRACE("path of " + std::to_string(Count) + " characters");
    std::u16string Path = SamplePath(Count);
    EXPECT_EQ(Format(FilePathNode(Path)), Path);
    // One extra byte behind the terminator makes the node odd-sized, so flush against the
    // guard it starts at an odd address; the extra byte is not printed.
    EXPECT_EQ(Format(FilePathNode(Path, 1)), Path);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// A file path without its terminator within a 65535-byte node prints in the generic form
// from its bytes, and nothing behind the node is read.
TEST_P(MediaNodes, UnterminatedLongestFilePathPrintsGenerically) {
  std::vector<uint8_t> Node = {0x04, 0x04, 0xFF, 0xFF};
  Node.resize(0xFFFF, 0x41);
  std::u16string Text = Format(Node);
  std::u16string Expected = u"MediaPath(0x4,";
  for (size_t Index = 4; Index < Node.size(); Index++) Expected += u"41";
  Expected += u")";
  EXPECT_EQ(Text.size(), Expected.size());
  EXPECT_TRUE(Text == Expected) << Narrow(Text.substr(0, 40));
}

// Every allocation failing in turn while a long path is printed: the text stays a
// well-formed prefix of the whole and nothing but the text is left in pool.
TEST_P(MediaNodes, FilePathSurvivesEveryAllocationFailure) {
  std::u16string Path = SamplePath(1200);
  std::vector<uint8_t> Node = FilePathNode(Path);
  size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
    std::u16string Text = Format(Node);
    if (Failing == 0) {
      ASSERT_EQ(Text, Path);
      return;
    }
    EXPECT_LT(Text.size(), Path.size());
    EXPECT_TRUE(Path.compare(0, Text.size(), Text) == 0);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  EXPECT_GE(Allocations, 1u);
}

struct BbsLengthCase {
  size_t DescriptionLength;
  bool Fits;  // 9 + length <= 65535
};

// The BBS node is 9 bytes plus the description: 65526 characters fill the largest node;
// one more is refused with NULL before anything is allocated. The parameter text ends at
// a guard, so the parser reads nothing behind it.
TEST_P(MediaNodes, BbsDescriptionFillsAtMostOneNode) {
  NodeParser Parser = FindParser(Backend(), "BBS");
  ASSERT_NE(Parser, nullptr);
  for (const BbsLengthCase& Case : std::vector<BbsLengthCase>{
           {0, true}, {1, true}, {65525, true}, {65526, true}, {65527, false}, {65528, false}, {200000, false}}) {
    SCOPED_TRACE("description of " + std::to_string(Case.DescriptionLength) + " characters");
    PrepareBackend(Backend());
    std::u16string Description(Case.DescriptionLength, u'd');
    GuardedWideText Text(u"Network," + Description + u",0x5");
    EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Text.Data());
    if (!Case.Fits) {
      EXPECT_EQ(Node, nullptr);
      EXPECT_EQ(Firmware().AllocationCount(), 0u) << "allocated although the node cannot fit";
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
      continue;
    }
    ASSERT_NE(Node, nullptr);
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Node);
    size_t Length = 9 + Case.DescriptionLength;
    EXPECT_EQ(NodeLength(Node), Length);
    EXPECT_EQ(Bytes[0], 0x05);
    EXPECT_EQ(Bytes[1], 0x01);
    EXPECT_EQ(ReadNodeUint16(Node, 4), 6);  // Network
    EXPECT_EQ(ReadNodeUint16(Node, 6), 5);
    size_t Wrong = 0;
    for (size_t Index = 0; Index < Case.DescriptionLength; Index++) {
      if (Bytes[8 + Index] != 'd') Wrong++;
    }
    EXPECT_EQ(Wrong, 0u);
    EXPECT_EQ(Bytes[Length - 1], 0);
    std::vector<uint8_t> Copy(Bytes, Bytes + Length);
    Firmware().BootServices()->FreePool(Node);
    // And the largest node prints back whole.
    std::u16string Printed = Format(Copy);
    EXPECT_TRUE(Printed == u"BBS(Network," + Description + u",0x5)") << Narrow(Printed.substr(0, 40));
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// The description keeps the low 8 bits of each character.
TEST_P(MediaNodes, BbsDescriptionKeepsLowBitsOfEachCharacter) {
  ParseResult Result = ParseNodeText(Backend(), "BBS(0x80,\xC1\xE9z,0x0)");  // Latin-1 characters
  ASSERT_TRUE(Result.Node.has_value());
  EXPECT_EQ(HexFromBytes(*Result.Node), "05010C0080000000C1E97A00");
  std::optional<std::vector<uint8_t>> Node = ParseGuardedText(Backend(), "BBS", u"1,\u0141\u4E2Dz");
  ASSERT_TRUE(Node.has_value());
  EXPECT_EQ(HexFromBytes(*Node), "05010C0001000000412D7A00");
}

INSTANTIATE_ON_EVERY_BACKEND(MediaNodes);

}  // namespace
