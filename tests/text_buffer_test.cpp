// The text buffer's count-grow-write append, the generic node text, and the generic
// parsers' length limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "devpath/devpath.h"
#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/guarded_text.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

SimulatedFirmware& Firmware() { return SimulatedFirmware::Instance(); }

std::string BufferText(const PathTextBuffer& Buffer) {
  return Buffer.Text == nullptr ? std::string() : Narrow(std::u16string(Buffer.Text, Buffer.TextLength));
}

void ReleaseBuffer(PathTextBuffer* Buffer) {
  if (Buffer->Text != nullptr) {
    Firmware().BootServices()->FreePool(Buffer->Text);
  }
  *Buffer = {};
}

class AppendFormattedTest : public FirmwareTest {
 protected:
  void TearDown() override {
    FirmwareTest::TearDown();
    ReleaseBuffer(&Buffer);
  }
  PathTextBuffer Buffer = {};
};

// The first append reserves room for twice its text plus two terminators; the next
// small append fits and writes in place.
TEST_F(AppendFormattedTest, FirstAppendReservesTwiceTheTextAndTheNextFitsInPlace) {
  CHAR16* Result = AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)", 0x1F, 0);
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(Result, Buffer.Text);
  EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0)");
  EXPECT_EQ(Buffer.TextLength, 13u);
  EXPECT_EQ(Buffer.CapacityBytes, 56u);  // 2 * (0 + 2 * 13 + 2)
  EXPECT_EQ(Buffer.Text[13], 0);
  EXPECT_EQ(Firmware().AllocationCount(), 1u);
  EXPECT_EQ(Firmware().LiveBytes(), 56u);

  // 2 * (13 + 1) + 2 = 30 bytes needed, 56 there.
  CHAR16* Before = Buffer.Text;
  EXPECT_EQ(AppendFormatted(&Buffer, u","), Before);
  EXPECT_EQ(Buffer.Text, Before);
  EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0),");
  EXPECT_EQ(Buffer.TextLength, 14u);
  EXPECT_EQ(Buffer.CapacityBytes, 56u);
  EXPECT_EQ(Buffer.Text[14], 0);
  EXPECT_EQ(Firmware().AllocationCount(), 1u);
  EXPECT_FALSE(Buffer.Incomplete);
}

// An empty result still gives a terminated text: 4 bytes, for the terminator and the
// reserve of one more character.
TEST_F(AppendFormattedTest, EmptyResultOnAnEmptyBufferAllocatesFourBytes) {
  struct Case {
    const CHAR16* Format;
    const CHAR16* Argument;
  };
  const Case Cases[] = {{u"", nullptr}, {u"%s", u""}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("format \"" + Narrow(Row.Format) + "\"");
    Firmware().Reset();
    Buffer = {};
    ASSERT_NE(AppendFormatted(&Buffer, Row.Format, Row.Argument), nullptr);
    ASSERT_NE(Buffer.Text, nullptr);
    EXPECT_EQ(Buffer.TextLength, 0u);
    EXPECT_EQ(Buffer.CapacityBytes, 4u);
    EXPECT_EQ(Buffer.Text[0], 0);
    EXPECT_EQ(Firmware().AllocationCount(), 1u);
    EXPECT_EQ(Firmware().LiveBytes(), 4u);
    ReleaseBuffer(&Buffer);
  }
}

// From a 14-character text in 56 bytes: an append of 13 characters needs exactly 56
// bytes and fits; 14 need 58 and grow the text to 2 * (14 + 28 + 2) = 88 bytes. Either
// way the old characters stay and the new ones follow them directly.
TEST_F(AppendFormattedTest, GrowsOnlyWhenTheTextNoLongerFits) {
  struct Case {
    size_t Count;
    bool Grows;
    UINT64 Capacity;
  };
  const Case Cases[] = {{0, false, 56}, {1, false, 56}, {13, false, 56}, {14, true, 88}, {40, true, 2 * (14 + 80 + 2)}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("append of " + std::to_string(Row.Count) + " characters");
    Firmware().Reset();
    Buffer = {};
    AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)", 0x1F, 0);
    AppendFormatted(&Buffer, u",");
    ASSERT_EQ(Buffer.TextLength, 14u);
    ASSERT_EQ(Buffer.CapacityBytes, 56u);
    CHAR16* Before = Buffer.Text;
    std::u16string Piece(Row.Count, u'z');
    ASSERT_NE(AppendFormatted(&Buffer, u"%s", Piece.c_str()), nullptr);
    EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0)," + std::string(Row.Count, 'z'));
    EXPECT_EQ(Buffer.TextLength, 14u + Row.Count);
    EXPECT_EQ(Buffer.CapacityBytes, Row.Capacity);
    EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
    EXPECT_EQ(Firmware().AllocationCount(), Row.Grows ? 2u : 1u);
    if (!Row.Grows) {
      EXPECT_EQ(Buffer.Text, Before);
    }
    // The old block is released when the text moves.
    EXPECT_EQ(Firmware().LiveBlocks(), 1u);
    EXPECT_EQ(Firmware().LiveBytes(), Row.Capacity);
    ReleaseBuffer(&Buffer);
  }
}

// A growth takes one and a half times the old block when that is more than room for
// twice the new text: 27 characters filling 56 bytes plus 4 more would get
// 2 * (27 + 8 + 2) = 74 bytes by the new text alone, and get 84.
TEST_F(AppendFormattedTest, GrowthTakesHalfAsMuchAgainWhenTheNewTextIsSmall) {
  AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)", 0x1F, 0);
  AppendFormatted(&Buffer, u"%s", u",Pci(0x2,0x0)/");
  ASSERT_EQ(Buffer.TextLength, 27u);
  ASSERT_EQ(Buffer.CapacityBytes, 56u);
  ASSERT_NE(AppendFormatted(&Buffer, u"%s", u"USB("), nullptr);
  EXPECT_EQ(Buffer.CapacityBytes, 84u);
  EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0),Pci(0x2,0x0)/USB(");
  EXPECT_EQ(Firmware().LiveBytes(), 84u);
}

// A long run of small appends reallocates only a logarithmic number of times, so the
// text is copied a bounded number of times over, and comes out whole.
TEST_F(AppendFormattedTest, ManySmallAppendsReallocateRarely) {
  std::string Expected;
  for (UINT32 Index = 0; Index < 5000; Index++) {
    ASSERT_NE(AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)/", Index & 0x1F, Index & 7), nullptr);
    char Piece[32];
    std::snprintf(Piece, sizeof Piece, "Pci(0x%X,0x%X)/", Index & 0x1F, Index & 7);
    Expected += Piece;
  }
  EXPECT_EQ(BufferText(Buffer), Expected);
  // About 72,000 characters (144 KB) from a first block of 56 bytes: some twenty growths
  // by half.
  EXPECT_LE(Firmware().AllocationCount(), 30u);
  EXPECT_EQ(Firmware().LiveBlocks(), 1u);
  EXPECT_FALSE(Buffer.Incomplete);  // twenty growths, none refused
}

// When the pool cannot supply the larger block the append returns NULL and the text is
// exactly as before: same pointer, length, capacity and characters, and the old block
// is the only one in pool; the buffer is marked incomplete. An append that fits needs
// no pool and still works, and the mark stays.
TEST_F(AppendFormattedTest, ExhaustedPoolLeavesTheBufferAsItWas) {
  AppendFormatted(&Buffer, u"Pci(0x%x,0x%x),", 0x1F, 0);
  const PathTextBuffer Before = Buffer;
  const std::vector<CHAR16> BeforeCharacters(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2);

  Firmware().ArmFault(FirmwareFault::EveryAllocationFrom(1));
  std::u16string Long(40, u'z');
  EXPECT_EQ(AppendFormatted(&Buffer, u"%s", Long.c_str()), nullptr);
  EXPECT_EQ(Buffer.Text, Before.Text);
  EXPECT_EQ(Buffer.TextLength, Before.TextLength);
  EXPECT_EQ(Buffer.CapacityBytes, Before.CapacityBytes);
  EXPECT_EQ(std::vector<CHAR16>(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2), BeforeCharacters);
  EXPECT_EQ(Firmware().LiveBlocks(), 1u);
  EXPECT_FALSE(Before.Incomplete);
  EXPECT_TRUE(Buffer.Incomplete);

  EXPECT_EQ(AppendFormatted(&Buffer, u"0x%x", 7), Before.Text);
  EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0),0x7");
  EXPECT_TRUE(Buffer.Incomplete);
}

// An append of up to 254 characters is formatted once into a local text and copied, a
// longer one counted and then written in place. Both give the same text, length,
// capacity and pool calls, around that boundary, when the text fits, when it grows, and
// when pool is refused (the whole block then unchanged).
TEST_F(AppendFormattedTest, ShortAndLongAppendsGrowAlikeAroundTheLocalText) {
  for (size_t Count : {0, 1, 252, 253, 254, 255, 256, 600}) {
    for (bool Roomy : {false, true}) {
      SCOPED_TRACE("append of " + std::to_string(Count) + " characters" + (Roomy ? " into room" : ""));
      std::u16string Piece(Count, u'q');
      if (Count > 2) Piece[Count / 2] = u'w';
      Firmware().Reset();
      Buffer = {};
      AppendFormatted(&Buffer, u"Pci(0x%x,0x%x),", 0x1F, 0);
      if (Roomy) {
        // A block with room for any of the appends, and characters (not zeros) beyond
        // the terminator, which a refused append must leave as they are.
        std::u16string Filler(600, u'f');
        AppendFormatted(&Buffer, u"%s", Filler.c_str());
        Buffer.TextLength = 14;
        Buffer.Text[14] = 0;
      }
      ASSERT_EQ(Buffer.TextLength, 14u);
      const UINT64 Before = Buffer.CapacityBytes;
      const UINT64 Appended = Count + 1;  // the piece and "|"
      const bool Grows = 2 * (14 + Appended) + 2 > Before;
      const UINT64 Geometric = (Before + Before / 2) & ~static_cast<UINT64>(1);
      const UINT64 Expected = !Grows ? Before : std::max<UINT64>(2 * (14 + 2 * Appended + 2), Geometric);

      if (Grows) {
        // Refused: NULL, and the pointer, length, capacity and every character of the
        // block as they were, after the one refused allocation.
        const PathTextBuffer Kept = Buffer;
        const std::vector<CHAR16> Block(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2);
        size_t Allocations = Firmware().AllocationCount();
        Firmware().ArmFault(FirmwareFault::Allocation(1));
        EXPECT_EQ(AppendFormatted(&Buffer, u"%s|", Piece.c_str()), nullptr);
        EXPECT_EQ(Buffer.Text, Kept.Text);
        EXPECT_EQ(Buffer.TextLength, Kept.TextLength);
        EXPECT_EQ(Buffer.CapacityBytes, Kept.CapacityBytes);
        EXPECT_EQ(std::vector<CHAR16>(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2), Block);
        EXPECT_EQ(Firmware().AllocationCount(), Allocations + 1);
        EXPECT_TRUE(Buffer.Incomplete);
        Buffer.Incomplete = FALSE;
      }
      const CHAR16* TextBefore = Buffer.Text;
      size_t Allocations = Firmware().AllocationCount();
      ASSERT_NE(AppendFormatted(&Buffer, u"%s|", Piece.c_str()), nullptr);
      EXPECT_EQ(BufferText(Buffer), "Pci(0x1F,0x0)," + Narrow(Piece) + "|");
      EXPECT_EQ(Buffer.TextLength, 14 + Appended);
      EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
      EXPECT_EQ(Buffer.CapacityBytes, Expected);
      EXPECT_EQ(Firmware().AllocationCount(), Allocations + (Grows ? 1 : 0));
      EXPECT_FALSE(Buffer.Incomplete);
      if (!Grows) {
        EXPECT_EQ(Buffer.Text, TextBefore);
      }
      EXPECT_EQ(Firmware().LiveBlocks(), 1u);
      ReleaseBuffer(&Buffer);
    }
  }
}

// AppendCharacters puts its characters in as they stand, and grows, answers and is
// refused as AppendFormatted is for a text of that many characters: the same text,
// length, capacity and pool calls, and a refused growth leaves the whole block as it was.
TEST_F(AppendFormattedTest, AppendCharactersGrowsAsAnAppendOfItsCount) {
  struct Row {
    std::u16string Characters;
    std::string Expected;  // behind "Pci(0x1F,0x0),"
  };
  const Row Rows[] = {
      {u"", ""},
      {u"/", "/"},
      {u"%d\n%s", "%d\n%s"},  // no directive read, no "\r\n" for the line break
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {std::u16string(15, u'x'), std::string(15, 'x')},  // just fits: 2 * (14 + 15) + 2 = 60
      {std::u16string(16, u'y'), std::string(16, 'y')},  // grows
      {std::u16string(300, u'z'), std::string(300, 'z')},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE("append of " + std::to_string(Case.Characters.size()) + " characters");
    Firmware().Reset();
    PathTextBuffer Formatted = {};
    AppendFormatted(&Formatted, u"Pci(0x%x,0x%x),", 0x1F, 0);
    Buffer = {};
    AppendFormatted(&Buffer, u"Pci(0x%x,0x%x),", 0x1F, 0);
    ASSERT_EQ(Buffer.CapacityBytes, 60u);  // 2 * (0 + 2 * 14 + 2)
    const bool Grows = 2 * (14 + Case.Characters.size()) + 2 > Buffer.CapacityBytes;
    if (Grows) {
      const PathTextBuffer Kept = Buffer;
      const std::vector<CHAR16> Block(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2);
      Firmware().ArmFault(FirmwareFault::Allocation(1));
      EXPECT_EQ(AppendCharacters(&Buffer, Case.Characters.data(), Case.Characters.size()), nullptr);
      EXPECT_EQ(Buffer.Text, Kept.Text);
      EXPECT_EQ(Buffer.TextLength, Kept.TextLength);
      EXPECT_EQ(Buffer.CapacityBytes, Kept.CapacityBytes);
      EXPECT_EQ(std::vector<CHAR16>(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2), Block);
      EXPECT_TRUE(Buffer.Incomplete);
      Buffer.Incomplete = FALSE;
    }
    const CHAR16* Before = Buffer.Text;
    size_t Allocations = Firmware().AllocationCount();
    ASSERT_EQ(AppendCharacters(&Buffer, Case.Characters.data(), Case.Characters.size()), Buffer.Text);
    EXPECT_EQ(Narrow(std::u16string(Buffer.Text, Buffer.TextLength)), "Pci(0x1F,0x0)," + Case.Expected);
    EXPECT_EQ(Buffer.TextLength, 14 + Case.Characters.size());
    EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
    EXPECT_EQ(Firmware().AllocationCount(), Allocations + (Grows ? 1 : 0));
    if (!Grows) {
      EXPECT_EQ(Buffer.Text, Before);
    }
    EXPECT_FALSE(Buffer.Incomplete);

    // The same count through AppendFormatted (a text without a NUL, so "%s" takes it whole).
    std::u16string Same(Case.Characters.size(), u'q');
    ASSERT_NE(AppendFormatted(&Formatted, u"%s", Same.c_str()), nullptr);
    EXPECT_EQ(Formatted.TextLength, Buffer.TextLength);
    EXPECT_EQ(Formatted.CapacityBytes, Buffer.CapacityBytes);
    ReleaseBuffer(&Formatted);
    ReleaseBuffer(&Buffer);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

TEST_F(AppendFormattedTest, ExhaustedPoolLeavesAnEmptyBufferEmpty) {
  Firmware().ArmFault(FirmwareFault::Allocation(1));
  EXPECT_EQ(AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)", 0x1F, 0), nullptr);
  EXPECT_EQ(Buffer.Text, nullptr);
  EXPECT_EQ(Buffer.TextLength, 0u);
  EXPECT_EQ(Buffer.CapacityBytes, 0u);
  EXPECT_TRUE(Buffer.Incomplete);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// The print engine writes at most 1000000 characters (terminator included) into one
// output. An append longer than that is cut there rather than dropped, and TextLength
// counts what was written, so the text stays terminated where the buffer says it ends;
// a cut append marks the buffer incomplete.
TEST_F(AppendFormattedTest, AnAppendBeyondTheEngineLimitIsCutAndCountedAsWritten) {
  struct Case {
    size_t Count;
    UINT64 Length;
  };
  const Case Cases[] = {{999999, 999999}, {1000000, 999999}, {1500000, 999999}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("append of " + std::to_string(Row.Count) + " characters");
    Firmware().Reset();
    Buffer = {};
    std::u16string Long(Row.Count, u'q');
    ASSERT_NE(AppendFormatted(&Buffer, u"%s", Long.c_str()), nullptr);
    EXPECT_EQ(Buffer.TextLength, Row.Length);
    EXPECT_EQ(Buffer.CapacityBytes, 2 * (2 * Row.Count + 2));
    EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
    EXPECT_EQ(Buffer.Text[Buffer.TextLength - 1], u'q');
    EXPECT_EQ(Buffer.Incomplete, Row.Count > Row.Length ? TRUE : FALSE);
    // A later append still lands right behind the text.
    ASSERT_NE(AppendFormatted(&Buffer, u"!"), nullptr);
    EXPECT_EQ(Buffer.TextLength, Row.Length + 1);
    EXPECT_EQ(Buffer.Text[Row.Length], u'!');
    EXPECT_EQ(Buffer.Text[Row.Length + 1], 0);
    ReleaseBuffer(&Buffer);
  }
}

// A width from "*" can make the count any 64-bit number. A count whose growth size
// 2 * (TextLength + 2 * Count + 2) does not fit 64 bits cannot be had: the append
// returns NULL without allocating and the text is exactly as before (the buffer marked
// incomplete), instead of growing to a wrapped-around small block and writing past it.
// From 13 characters:
struct HugeWidthCase {
  UINTN Width;
  bool Allocates;  // the size fits 64 bits, so the pool is asked for it (and made to refuse)
};
const HugeWidthCase HugeWidthCases[] = {
    {(UINTN{1} << 62) - 8, true},    // 2 * (2^63 - 1): the largest size that fits
    {(UINTN{1} << 62) - 7, false},   // would wrap to 2 bytes
    {(UINTN{1} << 62) - 4, false},   // would wrap to 14 bytes, below the old text's 26
    {UINTN{1} << 63, false},         // 2 * (13 + Count) + 2 would wrap below the capacity
    {~UINTN{0}, false},              // the engine's saturated count
};

TEST_F(AppendFormattedTest, ACountWhoseGrowthSizeOverflowsCannotGrow) {
  for (const HugeWidthCase& Row : HugeWidthCases) {
    SCOPED_TRACE("width " + std::to_string(Row.Width));
    Firmware().Reset();
    Buffer = {};
    ASSERT_NE(AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)", 0x1F, 0), nullptr);
    const PathTextBuffer Before = Buffer;
    const std::vector<CHAR16> BeforeCharacters(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2);
    // A size that fits is refused by the simulated pool before it reaches the host's
    // allocator, which would abort on it under the address sanitizer. A count that cannot
    // grow the buffer must not reach the pool at all, so there the fault stays unfired.
    const FirmwareFault Refused = FirmwareFault::Allocation(1);
    Firmware().ArmFault(Row.Allocates ? Refused : Refused.MayGoUnfired());
    EXPECT_EQ(AppendFormatted(&Buffer, u"%*c", Row.Width, u'w'), nullptr);
    EXPECT_EQ(Buffer.Text, Before.Text);
    EXPECT_EQ(Buffer.TextLength, Before.TextLength);
    EXPECT_EQ(Buffer.CapacityBytes, Before.CapacityBytes);
    EXPECT_EQ(std::vector<CHAR16>(Buffer.Text, Buffer.Text + Buffer.CapacityBytes / 2), BeforeCharacters);
    EXPECT_TRUE(Buffer.Incomplete);
    EXPECT_EQ(Firmware().AllocationCount(), Row.Allocates ? 2u : 1u);
    if (Row.Allocates) {
      EXPECT_EQ(Firmware().Calls().back().Service, FirmwareService::AllocatePool);
      EXPECT_EQ(Firmware().Calls().back().Size, ~UINTN{0} - 1);  // 2 * (2^63 - 1)
    }
    EXPECT_EQ(Firmware().LiveBlocks(), 1u);
    ReleaseBuffer(&Buffer);
  }
}

// ---------------------------------------------------------------------------------------

std::string GenericTextOf(const std::vector<uint8_t>& Node) {
  PathTextBuffer Buffer = {};
  AppendGenericNode(&Buffer, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.data()));
  std::string Text = BufferText(Buffer);
  EXPECT_TRUE(Buffer.Text == nullptr || Buffer.Text[Buffer.TextLength] == 0);
  ReleaseBuffer(&Buffer);
  return Text;
}

std::vector<uint8_t> NodeWithData(uint8_t Type, uint8_t SubType, size_t DataLength) {
  size_t Length = NodeHeaderLength + DataLength;
  std::vector<uint8_t> Node = {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (size_t Index = 0; Index < DataLength; Index++) {
    Node.push_back(static_cast<uint8_t>(Index * 7 + 1));
  }
  return Node;
}

// Within its tests this fixture's name hides the support routine GenericNodeText (the
// expected text, built from the bytes), which they therefore call as ::GenericNodeText.
class GenericNodeText : public FirmwareTest {};

TEST_F(GenericNodeText, PrintsTheGenericNameOrPathAndTheDataInUpperCase) {
  struct Case {
    const char* Hex;
    const char* Text;
  };
  const Case Cases[] = {
      {"010105001F", "HardwarePath(0x1,1F)"},
      {"02070400", "AcpiPath(0x7)"},
      {"032005000a", "Msg(0x20,0A)"},
      {"0401060000FF", "MediaPath(0x1,00FF)"},
      {"05090400", "BbsPath(0x9)"},
      {"7F010400", "Path(0x7F,0x1)"},
      {"7FFF0400", "Path(0x7F,0xFF)"},
      {"00000400", "Path(0x0,0x0)"},
      {"C0120600ABcd", "Path(0xC0,0x12,ABCD)"},
      {"06FF050001", "Path(0x6,0xFF,01)"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.Hex);
    std::vector<uint8_t> Node = BytesFromHex(Row.Hex);
    EXPECT_EQ(GenericTextOf(Node), Row.Text);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// A Length below the header's own 4 bytes has no data; nothing past the header is read.
TEST_F(GenericNodeText, LengthBelowTheHeaderPrintsNoData) {
  for (uint8_t Length = 0; Length < NodeHeaderLength; Length++) {
    std::vector<uint8_t> Node = {3, 9, Length, 0};
    SCOPED_TRACE("Length " + std::to_string(Length));
    EXPECT_EQ(GenericTextOf(Node), "Msg(0x9)");
  }
}

// Data lengths around the 32-byte pieces the data is converted in, up to the largest
// node: the text is the whole data, and it parses back, on every backend, to the bytes.
TEST_F(GenericNodeText, EveryDataLengthPrintsInFullAndParsesBack) {
  const size_t DataLengths[] = {1, 31, 32, 33, 63, 64, 65, 1000, 65531};
  for (size_t DataLength : DataLengths) {
    std::vector<uint8_t> Node = NodeWithData(3, 0x7E, DataLength);
    SCOPED_TRACE("data of " + std::to_string(DataLength) + " bytes");
    std::string Text = GenericTextOf(Node);
    EXPECT_EQ(Text, ::GenericNodeText(Node));
    for (const LibraryBackend* Backend : LibraryBackends()) {
      SCOPED_TRACE(Backend->Name);
      PrepareBackend(*Backend);
      ParseResult Parsed = ParseNodeText(*Backend, Text);
      ASSERT_TRUE(Parsed.HasParser);
      ASSERT_TRUE(Parsed.Node.has_value());
      EXPECT_TRUE(*Parsed.Node == Node);
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

// A long generic text made with pool failing at each of its allocations in turn: the
// text is cut (appends that could not grow are dropped) but stays terminated, and the
// buffer is the only thing left in pool.
TEST_F(GenericNodeText, SurvivesEveryAllocationFailure) {
  std::vector<uint8_t> Node = NodeWithData(1, 0x30, 5000);
  const std::string Full = ::GenericNodeText(Node);
  size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
    if (Failing == 0) {
      EXPECT_EQ(GenericTextOf(Node), Full);
      return;
    }
    PathTextBuffer Buffer = {};
    AppendGenericNode(&Buffer, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.data()));
    if (Buffer.Text != nullptr) {
      EXPECT_GE(Buffer.CapacityBytes, 2 * Buffer.TextLength + 2);
      EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
      EXPECT_LT(Buffer.TextLength, Full.size());
      EXPECT_EQ(Firmware().LiveBlocks(), 1u);
    } else {
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
    ReleaseBuffer(&Buffer);
  });
  EXPECT_GT(Allocations, 1u);
}

// ---------------------------------------------------------------------------------------

class GenericParsers : public BackendTest {};

// The largest node holds 65531 data bytes: 131062 digits, or 131063 with an ignored odd
// one. One more pair would need Length 65536: NULL, and nothing is allocated.
TEST_P(GenericParsers, DataThatWouldOverflowTheLengthGivesNull) {
  struct Case {
    const char* Name;
    std::string Head;
    size_t Digits;
    size_t NodeLength;  // 0: NULL expected
  };
  const Case Cases[] = {
      {"HardwarePath", "1,", 131062, 65535}, {"HardwarePath", "1,", 131063, 65535},
      {"HardwarePath", "1,", 131064, 0},     {"Msg", "2,", 131065, 0},
      {"Path", "0x7F,1,", 131062, 65535},    {"Path", "0x7F,1,", 131064, 0},
      {"BbsPath", "1,", 2000000, 0},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(std::string(Row.Name) + "(" + Row.Head + "<" + std::to_string(Row.Digits) + " digits>)");
    PrepareBackend(Backend());
    NodeParser Parser = FindParser(Backend(), Row.Name);
    ASSERT_NE(Parser, nullptr);
    std::u16string Text = Wide(Row.Head) + std::u16string(Row.Digits, u'5');
    GuardedWideText Writable(Text);
    EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Writable.Data());
    if (Row.NodeLength == 0) {
      EXPECT_EQ(Node, nullptr);
      EXPECT_EQ(Firmware().AllocationCount(), 0u);
    } else {
      ASSERT_NE(Node, nullptr);
      EXPECT_EQ(NodeLength(Node), Row.NodeLength);
      const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Node);
      EXPECT_EQ(Bytes[4], 0x55);
      EXPECT_EQ(Bytes[Row.NodeLength - 1], 0x55);
      Firmware().BootServices()->FreePool(Node);
    }
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// The parsers read no further than the text they are given, even when it ends early.
TEST_P(GenericParsers, ShortTextsAreReadOnlyToTheirEnd) {
  const char* const Texts[] = {"", "1", "1,", "1,A", "1,AB"};
  for (const char* Name : {"Path", "HardwarePath", "AcpiPath", "Msg", "MediaPath", "BbsPath"}) {
    for (const char* Text : Texts) {
      SCOPED_TRACE(std::string(Name) + "(" + Text + ")");
      NodeParser Parser = FindParser(Backend(), Name);
      ASSERT_NE(Parser, nullptr);
      GuardedWideText Writable(Wide(Text));
      EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Writable.Data());
      ASSERT_NE(Node, nullptr);
      EXPECT_GE(NodeLength(Node), NodeHeaderLength);
      Firmware().BootServices()->FreePool(Node);
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(GenericParsers);

}  // namespace
