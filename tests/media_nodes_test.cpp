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

// The file path prints as its whole text at every length up to the largest node, across
// the boundaries of the pieces it is appended in, and from an odd address.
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

// Every allocation failing in turn while a long path is printed in pieces: the text
// stays a well-formed prefix of the whole and nothing but the text is left in pool.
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
  EXPECT_GT(Allocations, 1u);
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

// Every formatter of the family, on nodes of every Length from the bare header to past
// its layout, placed flush against an inaccessible page: nothing reads beyond Length,
// a node too short for its layout prints in its type's generic form (MediaPath, BbsPath)
// and one that is long enough in its own, with and without DisplayOnly.
TEST_P(MediaNodes, FormattersStayInsideTheNode) {
  struct Kind {
    uint8_t Type;
    uint8_t SubType;
    size_t MinimumLength;  // shorter nodes print generically
    size_t LongestTried;
    const char16_t* OwnForm;  // what the node's own text starts with
  };
  const Kind Kinds[] = {
      {0x04, 0x01, 42, 46, u"HD("},     {0x04, 0x02, 24, 28, u"CDROM("},  {0x04, 0x05, 20, 24, u"Media("},
      {0x04, 0x06, 20, 24, u"FvFile("}, {0x04, 0x07, 20, 24, u"Fv("},     {0x04, 0x08, 24, 28, u"Offset("},
      {0x04, 0x09, 38, 42, u"RamDisk("},    {0x05, 0x01, 9, 14, u"BBS("},     {0x7F, 0x01, 4, 8, u","},
  };
  for (const Kind& Row : Kinds) {
    const std::u16string Generic = Row.Type == 0x05 ? u"BbsPath(" : u"MediaPath(";
    for (size_t Length = 4; Length <= Row.LongestTried; Length++) {
      for (uint8_t Fill : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0xFF}}) {
        for (bool DisplayOnly : {false, true}) {
          SCOPED_TRACE("type " + std::to_string(Row.Type) + "/" + std::to_string(Row.SubType) + ", Length " +
                       std::to_string(Length) + ", fill " + std::to_string(Fill) +
                       (DisplayOnly ? ", DisplayOnly" : ""));
          PrepareBackend(Backend());
          std::vector<uint8_t> Node(Length, Fill);
          Node[0] = Row.Type;
          Node[1] = Row.SubType;
          Node[2] = static_cast<uint8_t>(Length);
          Node[3] = static_cast<uint8_t>(Length >> 8);
          std::u16string Text = Format(Node, DisplayOnly);
          EXPECT_EQ(Firmware().LiveBlocks(), 0u);
          // A BBS node filled with non-zero bytes has no end to its description: generic too.
          bool ExpectGeneric = Length < Row.MinimumLength || (Row.Type == 0x05 && Fill != 0);
          if (ExpectGeneric) {
            EXPECT_EQ(Text.rfind(Generic, 0), 0u) << Narrow(Text);
          } else {
            EXPECT_EQ(Text.rfind(Row.OwnForm, 0), 0u) << Narrow(Text);
          }
        }
      }
    }
  }
}

// Every parser of the family reads its text only up to the text's NUL, also when the
// text ends in the middle of what it looks for (a keyword, a number, a GUID).
TEST_P(MediaNodes, ParsersStayInsideTheText) {
  struct Case {
    const char* Name;
    const char16_t* Parameters;
  };
  const Case Cases[] = {
      {"HD", u"1,MB"},
      {"HD", u"1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F"},
      {"HD", u"1,MBR,0x"},
      {"HD", u"1,2,3,0x800,"},
      {"CDROM", u"0x1,0x"},
      {"Media", u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1"},
      {"Fv", u"0F1E2D3C-"},
      {"FvFile", u""},
      {"Offset", u"0x1000,0x1FF"},
      {"RamDisk", u"0x1,0x2,3,3D5ABD30-4175-87CE-6D64-D2ADE523C4B"},
      {"VirtualDisk", u"0x1,0x2,"},
      {"VirtualCD", u"1"},
      {"PersistentVirtualDisk", u"0x1,0x2,0x"},
      {"PersistentVirtualCD", u""},
      {"BBS", u"Netw"},
      {"BBS", u"HD,Disk,0x"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(std::string(Row.Name) + "(" + Narrow(Row.Parameters) + ")");
    PrepareBackend(Backend());
    ASSERT_TRUE(ParseGuardedText(Backend(), Row.Name, Row.Parameters).has_value());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

INSTANTIATE_ON_EVERY_BACKEND(MediaNodes);

}  // namespace
