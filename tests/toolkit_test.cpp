// Tests of the parsing toolkit: parameter splitting, the number, byte, GUID and address
// conversions, node allocation, and that no routine reads past the text it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "devpath/core/toolkit.h"
#include "host/firmware/simulated_firmware.h"
#include "platform/service_tables.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_text.h"
#include "tests/support/text_util.h"

namespace {

// The largest UINT64. In the tables below it stands both for a text that is exactly this number
// and for one too big to hold, so the value alone doesn't tell the two apart. The status does,
// where a routine returns one.
constexpr UINT64 Max = 0xFFFFFFFFFFFFFFFFull;

// Printable form of a test input for failure messages; long texts are abbreviated.
std::string Show(const std::u16string& Text) {
  std::string Shown;
  for (char16_t Character : Text) {
    if (Character == u'\t') {
      Shown += "\\t";
    } else if (Character >= 0x20 && Character < 0x7F) {
      Shown.push_back(static_cast<char>(Character));
    } else {
      Shown += "\\u" + std::to_string(static_cast<unsigned>(Character));
    }
  }
  // The limit is checked against the escaped form, while the count printed is that of the original
  // text. LongestText shows as 40 zeros followed by "... (1000000 characters)", so two long texts
  // differing only near their ends look alike apart from the count.
  if (Shown.size() > 60) {
    Shown = Shown.substr(0, 40) + "... (" + std::to_string(Text.size()) + " characters)";
  }
  return "\"" + Shown + "\"";
}

// Turns a status into text so that a failed comparison shows a name and not a bare number. A code
// without a case keeps its number in the text, so two different unnamed codes still compare as
// unequal.
std::string StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return "EFI_SUCCESS";
    case EFI_INVALID_PARAMETER: return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED: return "EFI_UNSUPPORTED";
    case EFI_BUFFER_TOO_SMALL: return "EFI_BUFFER_TOO_SMALL";
    default: return "status " + std::to_string(Status);
  }
}

// Compares the names, not the codes. A mismatch is recorded and the test carries on, so a table's
// remaining rows still run.
#define EXPECT_STATUS(Expected, Actual) EXPECT_EQ(StatusName(Expected), StatusName(Actual))

// Texts at and just over the 1000000-character bound.
std::u16string DigitsOfLength(size_t Length, char16_t Last) {
  // Zeros followed by one significant digit: the length can be set freely while the value stays
  // that of Last, in decimal and in hexadecimal alike. Length must be at least 1, since back()
  // needs a character to replace.
  std::u16string Text(Length, u'0');
  Text.back() = Last;
  return Text;
}
// These two sit on either side of the bound. The first still converts to 7; the second, one zero
// longer, must be refused although its number is just as small.
const std::u16string LongestText = DigitsOfLength(1000000, u'7');
const std::u16string TooLongText = DigitsOfLength(1000001, u'7');

// Adds a leak check to the firmware fixture: a test that leaves a block in the simulated pool
// fails at teardown. Tests built on this class must therefore free each node they are given.
class ToolkitTest : public FirmwareTest {
 protected:
  void TearDown() override {
    FirmwareTest::TearDown();
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool leaked";
  }
};

// ---------------------------------------------------------------------------------------
// TakeParameter

struct TakeParameterCase {
  // The list in Parameters is longer than the text has parameters. The surplus entries are empty
  // and check the calls made after the text is used up: "a,,b" has three parameters and is
  // followed by three more empty results.
  std::u16string Text;
  std::vector<std::u16string> Parameters;  // what successive calls return
};

// Each row calls TakeParameter on one cursor until the text is used up and beyond, then looks at
// what the calls did to the storage. For "x," the first call returns "x" and moves the cursor past
// the comma onto the NUL; the later calls return the empty text there.
TEST(TakeParameter, SplitsAtCommasAndKeepsReturningEmptyTextAtTheEnd) {
  const TakeParameterCase Cases[] = {
      {u"a,,b", {u"a", u"", u"b", u"", u"", u""}},
      {u"", {u"", u"", u""}},
      {u"one", {u"one", u"", u""}},
      {u",", {u"", u"", u""}},
      {u",x", {u"", u"x", u""}},
      {u"x,", {u"x", u"", u""}},
      // Blanks, parentheses and quotes are ordinary characters.
      {u" a , b\t", {u" a ", u" b\t", u""}},
      {u"(1,2),\"p,q\"", {u"(1", u"2)", u"\"p", u"q\"", u""}},
      {u"0x1F,0x2", {u"0x1F", u"0x2", u""}},
  };
  for (const TakeParameterCase& Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    // TakeParameter writes into the text it splits, so it works on a copy. Case.Text keeps the
    // commas for the comparison at the end.
    std::u16string Storage = Case.Text;
    CHAR16* Start = Storage.data();
    // The NUL that ends the string's storage, one past its last character. The cursor may reach
    // this position but not pass it.
    CHAR16* End = Start + Storage.size();
    CHAR16* Cursor = Start;
    for (size_t Call = 0; Call < Case.Parameters.size(); Call++) {
      CHAR16* Parameter = TakeParameter(&Cursor);
      ASSERT_NE(Parameter, nullptr) << "call " << Call;
      // Building a string from the bare pointer reads up to the next NUL, so this holds only if
      // the comma behind the parameter has already been overwritten.
      EXPECT_EQ(std::u16string(Parameter), Case.Parameters[Call]) << "call " << Call;
      EXPECT_GE(Parameter, Start);
      EXPECT_LE(Cursor, End) << "cursor ran past the text's NUL after call " << Call;
    }
    EXPECT_EQ(Cursor, End) << "cursor must rest on the text's NUL once it is used up";
    // Every comma was overwritten with NUL; nothing else changed.
    for (size_t Index = 0; Index < Case.Text.size(); Index++) {
      char16_t Expected = Case.Text[Index] == u',' ? u'\0' : Case.Text[Index];
      EXPECT_EQ(Storage[Index], Expected) << "at " << Index;
    }
  }
}

TEST(TakeParameter, EmptyTextLeavesTheCursorWhereItIs) {
  CHAR16 Text[] = u"a";
  CHAR16* Cursor = Text + 1;  // on the NUL
  // The returned pointer is the NUL itself, which reads as an empty text. Since the cursor doesn't
  // move either, further calls can't walk out of the array.
  EXPECT_EQ(TakeParameter(&Cursor), Text + 1);
  EXPECT_EQ(Cursor, Text + 1);
}

// ---------------------------------------------------------------------------------------
// TextToNumber and TextToNumber64

struct NumberCase {
  std::u16string Text;
  UINT64 Value;
};

TEST(TextIsKeyword, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    const char16_t* Text;
    const char16_t* Keyword;
    bool Expected;
  };
  const Case Cases[] = {
      {u"Static", u"Static", true},   {u"static", u"Static", false}, {u"Stat", u"Static", false},
      {u"Statics", u"Static", false}, {u"", u"Static", false},       {u"", u"", true},
      {u" Static", u"Static", false}, {u"x", u"", false},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Narrow(std::u16string(Row.Text)) + " vs " + Narrow(std::u16string(Row.Keyword)));
    // Comparing with TRUE asks for that exact value on a match; some other nonzero result would
    // fail the rows that expect true.
    EXPECT_EQ(TextIsKeyword(Row.Text, Row.Keyword) == TRUE, Row.Expected);
  }
}

// A parameter that ends at the edge of its memory is read no further than its NUL.
TEST(TextIsKeyword, ReadsNoFurtherThanTheTextsEnd) {
  // The text is a proper prefix of the keyword, the case where a comparison running for the
  // keyword's length would go too far. It has to stop when the NUL fails to match the 'i'.
  GuardedWideText Text(u"Stat");
  EXPECT_FALSE(TextIsKeyword(Text.Data(), u"Static"));
}

// The base is chosen from the characters in front of the number: spaces, then zeros, then an 'x'
// means hexadecimal. "000x1F" is thus 31, while "031" has no 'x' and is decimal 31, not octal. A
// number too big for 64 bits gives Max, but a text over the length bound gives 0.
TEST(TextToNumber, ChoosesTheBaseByLookingAheadAndConverts) {
  const NumberCase Cases[] = {
      {u"", 0},
      {u"0", 0},
      {u"42", 42},
      {u" 42", 42},
      {u"\t42", 42},  // decimal skips tabs too
      {u"007", 7},
      {u"12abc", 12},
      {u"-5", 0},
      {u"+5", 0},
      {u"abc", 0},
      // Hexadecimal when an 'x' follows spaces and zeros.
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"000x1F", 31},
      {u" 0x1F", 31},
      {u"  0x1F", 31},
      {u"31", 31},
      {u" 31", 31},
      {u"031", 31},
      // A tab is not skipped by the look-ahead: decimal, which stops at the 'x'.
      {u"\t0x1F", 0},
      {u" \t0x10", 0},
      {u"0 x1", 0},
      // An 'x' that follows no '0' is no prefix.
      {u"x10", 0},
      {u" x10", 0},
      {u"0x", 0},
      {u"0xG", 0},
      {u"0xx1", 0},
      {u"0x0x1", 0},
      {u"0x1F,2", 31},
      {u"18446744073709551615", Max},
      {u"18446744073709551616", Max},
      {u"99999999999999999999999", Max},
      {u"000000000000000000000000018446744073709551615", Max},
      {u"0xFFFFFFFFFFFFFFFF", Max},
      {u"0x0000000000000000FFFFFFFFFFFFFFFF", Max},
      {u"0x10000000000000000", Max},  // 17 significant digits
      {u"0x123456789abcdef0", 0x123456789ABCDEF0ull},
      {LongestText, 7},
      {TooLongText, 0},
      {u"0x" + DigitsOfLength(999998, u'A'), 10},
      {u"0x" + DigitsOfLength(999999, u'A'), 0},
  };
  for (const NumberCase& Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EXPECT_EQ(TextToNumber(Case.Text.c_str()), Case.Value);
    // Filled with a value that is no row's result, so a routine that returns without storing
    // anything is noticed, also in the rows that expect 0.
    UINT64 Value = 0x5555;
    TextToNumber64(Case.Text.c_str(), &Value);
    EXPECT_EQ(Value, Case.Value) << "TextToNumber64";
  }
}

TEST(TextToNumber, NullTextGivesZero) {
  EXPECT_EQ(TextToNumber(nullptr), 0u);
  UINT64 Value = 0x5555;
  TextToNumber64(nullptr, &Value);
  EXPECT_EQ(Value, 0u);
  TextToNumber64(u"5", nullptr);  // must not crash
}

// ---------------------------------------------------------------------------------------
// DecimalTextToU64, HexTextToU64, HexTextValue

struct ConversionCase {
  // Value and EndOffset are checked on overflow too: Value is then Max and EndOffset the index of
  // the digit that no longer fitted. Blanks and a prefix in front of the digits count towards the
  // offset.
  std::u16string Text;
  EFI_STATUS Status;
  UINT64 Value;
  size_t EndOffset;  // characters from the start of the text
};

// Runs one row through either converter, first with an end position and then without. Both
// converters share this signature, which lets the decimal and hexadecimal tables use the same
// checks.
void CheckConversion(EFI_STATUS (*Convert)(const CHAR16*, const CHAR16**, UINT64*), const ConversionCase& Case) {
  SCOPED_TRACE(Show(Case.Text));
  const CHAR16* Text = Case.Text.c_str();
  const CHAR16* End = nullptr;
  UINT64 Value = 0x5555;
  EXPECT_STATUS(Case.Status, Convert(Text, &End, &Value));
  EXPECT_EQ(Value, Case.Value);
  // End starts as null, so this shows that the converter stored it. It is an ASSERT because the
  // subtraction below needs a pointer into the text; on failure the rest of this row is skipped,
  // but the caller's loop goes on.
  ASSERT_NE(End, nullptr);
  EXPECT_EQ(static_cast<size_t>(End - Text), Case.EndOffset);
  // The end position is optional and leaves the result alone.
  UINT64 Again = 0x5555;
  EXPECT_STATUS(Case.Status, Convert(Text, nullptr, &Again));
  EXPECT_EQ(Again, Case.Value);
}

// The end position lies behind the last digit used: "\t 0012 " gives 6, for two blanks and four
// digits, without the trailing blank. In " 00099999999999999999999" the blank and three zeros take
// indexes 0 to 3, nineteen nines fit, and the twentieth, at index 23, overflows.
TEST(DecimalTextToU64, ConvertsAndPlacesTheEndPosition) {
  const ConversionCase Cases[] = {
      {u"123abc", EFI_SUCCESS, 123, 3},
      {u"", EFI_SUCCESS, 0, 0},
      {u"abc", EFI_SUCCESS, 0, 0},
      {u"  00", EFI_SUCCESS, 0, 4},
      {u"\t 0012 ", EFI_SUCCESS, 12, 6},
      {u"0", EFI_SUCCESS, 0, 1},
      {u"-5", EFI_SUCCESS, 0, 0},
      {u"1 2", EFI_SUCCESS, 1, 1},
      {u"0x10", EFI_SUCCESS, 0, 1},
      {u"18446744073709551615", EFI_SUCCESS, Max, 20},
      {u"18446744073709551615x", EFI_SUCCESS, Max, 20},
      // Overflow: MAX, end position on the digit that overflowed.
      {u"18446744073709551616", EFI_UNSUPPORTED, Max, 19},
      {u"18446744073709551620", EFI_UNSUPPORTED, Max, 19},
      {u"99999999999999999999", EFI_UNSUPPORTED, Max, 19},
      {u" 00099999999999999999999", EFI_UNSUPPORTED, Max, 23},
      {u"1844674407370955161500", EFI_UNSUPPORTED, Max, 20},
      {LongestText, EFI_SUCCESS, 7, 1000000},
  };
  for (const ConversionCase& Case : Cases) {
    CheckConversion(DecimalTextToU64, Case);
  }
}

// A prefix counts as read even when no digit follows, so "0x" ends at 2. In "0x0x5" the digit
// behind the prefix is the second 0, and the second 'x' stops the conversion at 3. For " x5" the
// end goes back to the start, in front of the blank.
TEST(HexTextToU64, ConvertsWithAnOptionalPrefixAndPlacesTheEndPosition) {
  const ConversionCase Cases[] = {
      {u"1F", EFI_SUCCESS, 31, 2},
      {u"0x1F", EFI_SUCCESS, 31, 4},
      {u"0X1f", EFI_SUCCESS, 31, 4},
      {u"00x1f", EFI_SUCCESS, 31, 5},
      {u"  \t0x10 ", EFI_SUCCESS, 16, 7},
      {u"", EFI_SUCCESS, 0, 0},
      {u"0", EFI_SUCCESS, 0, 1},
      {u"G", EFI_SUCCESS, 0, 0},
      // An 'x' not behind a '0': 0, and the end position stays at the start.
      {u" x5", EFI_SUCCESS, 0, 0},
      {u"x5", EFI_SUCCESS, 0, 0},
      {u"\tX", EFI_SUCCESS, 0, 0},
      {u"0xG", EFI_SUCCESS, 0, 2},
      {u"0x", EFI_SUCCESS, 0, 2},
      {u"0x0x5", EFI_SUCCESS, 0, 3},
      {u"1x5", EFI_SUCCESS, 1, 1},
      {u"abcdef", EFI_SUCCESS, 0xABCDEF, 6},
      {u"FFFFFFFFFFFFFFFF", EFI_SUCCESS, Max, 16},
      {u"0x0000FFFFFFFFFFFFFFFF", EFI_SUCCESS, Max, 22},
      // Overflow: MAX, end position on the digit that overflowed.
      {u"10000000000000000", EFI_UNSUPPORTED, Max, 16},
      {u"0x1FFFFFFFFFFFFFFFF", EFI_UNSUPPORTED, Max, 18},
      {u" 0xFFFFFFFFFFFFFFFFF", EFI_UNSUPPORTED, Max, 19},
      {LongestText, EFI_SUCCESS, 7, 1000000},
  };
  for (const ConversionCase& Case : Cases) {
    CheckConversion(HexTextToU64, Case);
    // CheckConversion's own trace ended when it returned, so the row is named again for the check
    // below.
    SCOPED_TRACE(Show(Case.Text));
    EXPECT_EQ(HexTextValue(Case.Text.c_str()), Case.Value) << "HexTextValue";
  }
}

// Both converters run through the same refusals, whatever the test's name says. A refusal must
// leave both outputs alone, in contrast to an overflow, which stores Max and an end position.
TEST(DecimalTextToU64, RefusesMissingPointersAndOverLongTextWritingNothing) {
  using Converter = EFI_STATUS (*)(const CHAR16*, const CHAR16**, UINT64*);
  const Converter Converters[] = {DecimalTextToU64, HexTextToU64};
  // A text that is no converter's input. If End still points here after a call, the converter
  // didn't write to it.
  const CHAR16 Sentinel[] = u"s";
  for (Converter Convert : Converters) {
    SCOPED_TRACE(Convert == DecimalTextToU64 ? "DecimalTextToU64" : "HexTextToU64");
    const CHAR16* End = Sentinel;
    UINT64 Value = 0x5555;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Convert(nullptr, &End, &Value));
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Convert(TooLongText.c_str(), &End, &Value));
    EXPECT_EQ(Value, 0x5555u);
    EXPECT_EQ(End, Sentinel);
    // The text is a valid number, so the refusal can come only from the missing value pointer.
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Convert(u"5", &End, nullptr));
    EXPECT_EQ(End, Sentinel);
  }
  // HexTextValue returns no status: a refused text gives 0, the same as a text whose number is 0.
  EXPECT_EQ(HexTextValue(nullptr), 0u);
  EXPECT_EQ(HexTextValue(TooLongText.c_str()), 0u);
}

TEST(HexDigitValue, GivesTheValueOfEveryHexadecimalDigit) {
  const std::u16string Digits = u"0123456789ABCDEFabcdef";
  // Paired with Digits by index, so the two must be extended together. The lower-case letters
  // start at index 16 and repeat the values 10 to 15.
  const UINT64 Values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t Index = 0; Index < Digits.size(); Index++) {
    EXPECT_EQ(HexDigitValue(Digits[Index]), Values[Index]) << "digit " << Show(Digits.substr(Index, 1));
  }
}

// ---------------------------------------------------------------------------------------
// HexTextToBytes

struct BytesCase {
  std::u16string Text;
  // Count is in characters and Size in bytes, two characters to a byte: a Count of 4 fits a Size
  // of 2 and is too much for a Size of 1.
  UINTN Count;
  UINTN Size;
  EFI_STATUS Status;
  std::string Bytes;  // the output buffer afterwards, as hexadecimal ("" when untouched)
};

// The rows fix the order of the checks as well as the results: a Count of 1000002 with a Size of 0
// is an invalid parameter, not a buffer too small. "0aFG" begins with a good pair and still leaves
// the buffer untouched, so the digits must all be checked before the first byte is written.
TEST(HexTextToBytes, ConvertsPairsOrLeavesTheBytesUntouched) {
  const std::string Untouched = "AAAAAAAAAAAAAAAA";  // the 8-byte buffer's fill
  const BytesCase Cases[] = {
      {u"0aFF", 4, 8, EFI_SUCCESS, "0AFFAAAAAAAAAAAA"},
      {u"0aFF", 4, 2, EFI_SUCCESS, "0AFFAAAAAAAAAAAA"},
      {u"0aFF12", 4, 8, EFI_SUCCESS, "0AFFAAAAAAAAAAAA"},  // only Count characters
      {u"0123456789abcdef", 16, 8, EFI_SUCCESS, "0123456789ABCDEF"},
      {u"0aFF", 0, 0, EFI_SUCCESS, Untouched},
      {u"", 0, 8, EFI_SUCCESS, Untouched},
      {u"0aFF", 3, 8, EFI_INVALID_PARAMETER, Untouched},
      {u"0aFF", 1000002, 8, EFI_INVALID_PARAMETER, Untouched},
      {u"0aFF", 1000002, 0, EFI_INVALID_PARAMETER, Untouched},  // the count is refused first
      {u"0aFF", 4, 1, EFI_BUFFER_TOO_SMALL, Untouched},
      {u"0aFF", 4, 0, EFI_BUFFER_TOO_SMALL, Untouched},
      {u"0aFG", 4, 8, EFI_UNSUPPORTED, Untouched},
      {u"G0aF", 4, 8, EFI_UNSUPPORTED, Untouched},
      {u"0a F", 4, 8, EFI_UNSUPPORTED, Untouched},
      {u"0x1F", 4, 8, EFI_UNSUPPORTED, Untouched},
      {u"0a", 4, 8, EFI_UNSUPPORTED, Untouched},  // the NUL is not a digit
  };
  for (const BytesCase& Case : Cases) {
    SCOPED_TRACE(Show(Case.Text) + " count " + std::to_string(Case.Count) + " size " + std::to_string(Case.Size));
    UINT8 Bytes[8];
    std::memset(Bytes, 0xAA, sizeof(Bytes));
    EXPECT_STATUS(Case.Status, HexTextToBytes(Case.Text.c_str(), Case.Count, Bytes, Case.Size));
    // All 8 bytes are compared, not just the converted ones, so a write behind the last converted
    // byte shows against the 0xAA fill.
    EXPECT_EQ(HexFromBytes(Bytes, sizeof(Bytes)), Case.Bytes);
  }
}

TEST(HexTextToBytes, RefusesMissingPointers) {
  UINT8 Bytes[2] = {0xAA, 0xAA};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, HexTextToBytes(nullptr, 2, Bytes, 2));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, HexTextToBytes(u"12", 2, nullptr, 2));
  EXPECT_EQ(HexFromBytes(Bytes, 2), "AAAA");
}

// 1000000 characters is the largest Count accepted; the table above has 1000002 refused. The
// output starts as zeros, so finding 0xA5 in the first and last byte shows that the conversion
// reached both ends.
TEST(HexTextToBytes, ConvertsTheLongestCount) {
  std::u16string Text;
  for (size_t Index = 0; Index < 500000; Index++) {
    Text += u"A5";
  }
  std::vector<UINT8> Bytes(500000, 0);
  EXPECT_STATUS(EFI_SUCCESS, HexTextToBytes(Text.c_str(), 1000000, Bytes.data(), Bytes.size()));
  EXPECT_EQ(Bytes.front(), 0xA5);
  EXPECT_EQ(Bytes.back(), 0xA5);
}

// ---------------------------------------------------------------------------------------
// TextToGuid

const std::u16string SampleGuidText = u"E0C14753-F9BE-11D2-9A0C-0090273FC14D";
// The sample as it lies in memory. The first three groups are numbers stored low byte first, so
// E0C14753 becomes 53 47 C1 E0 and F9BE becomes BE F9. The last two groups are plain bytes and
// keep the order of the text.
const std::string SampleGuidBytes = "5347C1E0BEF9D2119A0C0090273FC14D";

struct GuidCase {
  std::u16string Text;
  EFI_STATUS Status;
  std::string Bytes;  // the GUID afterwards
};

TEST(TextToGuid, StoresTheFieldsInTheirByteOrderOrLeavesTheGuidUnchanged) {
  const std::string Untouched(32, 'A');
  // A vector and not an array, because the shortened texts are appended below.
  std::vector<GuidCase> Cases = {
      {SampleGuidText, EFI_SUCCESS, SampleGuidBytes},
      {u"e0c14753-f9be-11d2-9a0c-0090273fc14d", EFI_SUCCESS, SampleGuidBytes},
      {u"e0C14753-F9bE-11d2-9A0c-0090273Fc14D", EFI_SUCCESS, SampleGuidBytes},
      {SampleGuidText + u")junk", EFI_SUCCESS, SampleGuidBytes},  // nothing behind 35 is read
      {u"00000000-0000-0000-0000-000000000000", EFI_SUCCESS, std::string(32, '0')},
      {u"01234567-89AB-CDEF-0123-456789ABCDEF", EFI_SUCCESS, "67452301AB89EFCD0123456789ABCDEF"},
      {u"E0C14753_F9BE-11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"E0C14753-F9BE_11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"E0C14753-F9BE-11D2_9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"E0C14753-F9BE-11D2-9A0C_0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"E0C14753-F9BE-11D2-9A0C-0090273FC14G", EFI_UNSUPPORTED, Untouched},
      {u"G0C14753-F9BE-11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"E0C1475-3F9BE-11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"{E0C14753-F9BE-11D2-9A0C-0090273FC14D}", EFI_UNSUPPORTED, Untouched},
      {u" E0C14753-F9BE-11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
      {u"0xC14753-F9BE-11D2-9A0C-0090273FC14D", EFI_UNSUPPORTED, Untouched},
  };
  // Every shorter text fails too.
  for (size_t Length = 0; Length < SampleGuidText.size(); Length++) {
    // Lengths 0 to 35 of the 36-character sample. The longest of them lacks just the last digit,
    // and the GUID must still be unchanged, so fields already read may not be stored before the
    // whole text has been accepted.
    Cases.push_back({SampleGuidText.substr(0, Length), EFI_UNSUPPORTED, Untouched});
  }
  for (const GuidCase& Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EFI_GUID Guid;
    std::memset(&Guid, 0xAA, sizeof(Guid));
    EXPECT_STATUS(Case.Status, TextToGuid(Case.Text.c_str(), &Guid));
    EXPECT_EQ(HexFromBytes(&Guid, sizeof(Guid)), Case.Bytes);
  }
}

// Checks the same sample by field instead of by byte. The fourth group, 9A0C, has no field of its
// own: it fills the first two bytes of Data4.
TEST(TextToGuid, FieldsHoldTheNumbersOfTheText) {
  EFI_GUID Guid;
  EXPECT_STATUS(EFI_SUCCESS, TextToGuid(SampleGuidText.c_str(), &Guid));
  EXPECT_EQ(Guid.Data1, 0xE0C14753u);
  EXPECT_EQ(Guid.Data2, 0xF9BEu);
  EXPECT_EQ(Guid.Data3, 0x11D2u);
  const UINT8 Data4[8] = {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
  EXPECT_EQ(std::memcmp(Guid.Data4, Data4, 8), 0);
}

TEST(TextToGuid, RefusesMissingPointers) {
  EFI_GUID Guid;
  std::memset(&Guid, 0xAA, sizeof(Guid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToGuid(nullptr, &Guid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToGuid(SampleGuidText.c_str(), nullptr));
  EXPECT_EQ(HexFromBytes(&Guid, sizeof(Guid)), std::string(32, 'A'));
}

// ---------------------------------------------------------------------------------------
// TextToIpv4 and TextToIpv6

struct AddressCase {
  std::u16string Text;
  EFI_STATUS Status;
  std::string Bytes;  // the address afterwards
};

// Converts the case's text into an address of Size bytes, each 0xAA before, and checks
// the status and the bytes afterwards.
void CheckAddress(EFI_STATUS (*Convert)(const CHAR16*, UINT8*), size_t Size, const AddressCase& Case) {
  SCOPED_TRACE(Show(Case.Text));
  // Exactly as long as the address, with a fill that reads as a run of A in the expected text. A
  // refused address must leave that fill complete, even when its first numbers were good.
  std::vector<UINT8> Address(Size, 0xAA);
  EXPECT_STATUS(Case.Status, Convert(Case.Text.c_str(), Address.data()));
  EXPECT_EQ(HexFromBytes(Address.data(), Size), Case.Bytes);
}

TEST(TextToIpv4, ReadsFourNumbersAndChecksPrefixLengths) {
  const std::string Untouched = "AAAAAAAA";
  const AddressCase Cases[] = {
      {u"192.168.0.1", EFI_SUCCESS, "C0A80001"},
      {u"10.0.0.1/24", EFI_SUCCESS, "0A000001"},
      {u"001.002.003.004", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4x", EFI_SUCCESS, "01020304"},
      {u"0.0.0.0", EFI_SUCCESS, "00000000"},
      {u"255.255.255.255", EFI_SUCCESS, "FFFFFFFF"},
      {u"1.2.3.4/0", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/32", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/032", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/24/16", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/", EFI_SUCCESS, "01020304"},    // a '/' without digits ends the address
      {u"1.2.3.4/x", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/ 33", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4/24/", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4 /33", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4.5", EFI_SUCCESS, "01020304"},
      {u"1.2.3.4,5", EFI_SUCCESS, "01020304"},
      {u"10.0.0.1/33", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.4/24/33", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.4/99999999999999999999", EFI_UNSUPPORTED, Untouched},
      {u"256.0.0.1", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.256", EFI_UNSUPPORTED, Untouched},
      {u"99999999999999999999.1.1.1", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.", EFI_UNSUPPORTED, Untouched},
      {u"1..2.3", EFI_UNSUPPORTED, Untouched},
      {u"1,2,3,4", EFI_UNSUPPORTED, Untouched},
      {u" 1.2.3.4", EFI_UNSUPPORTED, Untouched},
      {u"1. 2.3.4", EFI_UNSUPPORTED, Untouched},
      {u".1.2.3", EFI_UNSUPPORTED, Untouched},
      {u"", EFI_UNSUPPORTED, Untouched},
  };
  for (const AddressCase& Case : Cases) {
    CheckAddress(TextToIpv4, 4, Case);
  }
}

std::u16string Repeated(const std::u16string& Piece, size_t Times) {
  std::u16string Text;
  for (size_t Index = 0; Index < Times; Index++) {
    Text += Piece;
  }
  return Text;
}

TEST(TextToIpv4, ReadsLongTextsUpToTheBound) {
  const std::string Untouched = "AAAAAAAA";
  const AddressCase Cases[] = {
      // 999999 characters: a long run of valid prefix lengths.
      {u"1.2.3.4" + Repeated(u"/1", 499996), EFI_SUCCESS, "01020304"},
      // 1000000 characters, the last prefix length too big.
      {u"1.2.3.4" + Repeated(u"/1", 499995) + u"/33", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.4" + std::u16string(999993, u'x'), EFI_SUCCESS, "01020304"},
      // 1000001 characters: the numbers cannot be read.
      {u"1.2.3.4" + std::u16string(999994, u'x'), EFI_UNSUPPORTED, Untouched},
  };
  for (const AddressCase& Case : Cases) {
    CheckAddress(TextToIpv4, 4, Case);
  }
}

// What counts is the distance from a group to the end of the text, not the total length: the
// second row has 1000002 characters and passes, the third has 1000001 and fails.
TEST(TextToIpv6, MeasuresTheTextFromEachNumberItReads) {
  const std::string Untouched(32, 'A');
  const AddressCase Cases[] = {
      // No number is read: the length does not matter.
      {u"::" + std::u16string(1000000, u')'), EFI_SUCCESS, std::string(32, '0')},
      // The group starts 2 characters in, where 1000000 characters remain.
      {u"::1)" + std::u16string(999998, u')'), EFI_SUCCESS, std::string(30, '0') + "01"},
      // The first group starts the text, which is 1000001 characters long.
      {u"1::" + std::u16string(999998, u')'), EFI_UNSUPPORTED, Untouched},
  };
  for (const AddressCase& Case : Cases) {
    CheckAddress(TextToIpv6, 16, Case);
  }
}

// The double colon must stand for at least one group: "1::2:3:4:5:6:7" has seven and gets one zero
// group, but with eight it is refused. Behind eight plain groups a "::" is not read at all. A
// group has at most four characters, "0x" included, so "0x1" is accepted and "0x123" and "00001"
// are not. Unlike IPv4, a '/' must be followed by a decimal number, and a second '/' is not looked
// at.
TEST(TextToIpv6, ReadsGroupsWithOneDoubleColonAndAPrefixLength) {
  const std::string Untouched(32, 'A');
  const std::string Zeros(32, '0');
  const AddressCase Cases[] = {
      {u"::", EFI_SUCCESS, Zeros},
      {u"::1", EFI_SUCCESS, std::string(30, '0') + "01"},
      {u"fe80::1", EFI_SUCCESS, "FE80" + std::string(26, '0') + "01"},
      {u"FE80::1%eth0", EFI_SUCCESS, "FE80" + std::string(26, '0') + "01"},
      {u"1:2:3:4:5:6:7:8", EFI_SUCCESS, "00010002000300040005000600070008"},
      {u"1:2:3:4:5:6:7:8:9", EFI_SUCCESS, "00010002000300040005000600070008"},
      {u"1:2:3:4:5:6:7:8::", EFI_SUCCESS, "00010002000300040005000600070008"},
      {u"1:2:3:4:5:6:7:8/64", EFI_SUCCESS, "00010002000300040005000600070008"},
      {u"abcd:EF01:0:00:000:0000:ffff:FFFF", EFI_SUCCESS, "ABCDEF01" + std::string(16, '0') + "FFFFFFFF"},
      {u"::/64", EFI_SUCCESS, Zeros},
      {u"::/128", EFI_SUCCESS, Zeros},
      {u"::/64/200", EFI_SUCCESS, Zeros},  // nothing behind the prefix length is read
      {u"1::/128", EFI_SUCCESS, "0001" + std::string(28, '0')},
      {u"1::2/64", EFI_SUCCESS, "0001" + std::string(24, '0') + "0002"},
      {u"1::2:3:4:5:6:7", EFI_SUCCESS, "00010000000200030004000500060007"},
      {u"::1:2:3:4:5:6:7", EFI_SUCCESS, "00000001000200030004000500060007"},
      {u"1:2:3:4:5:6:7::", EFI_SUCCESS, "00010002000300040005000600070000"},
      {u"1:2::7:8", EFI_SUCCESS, "00010002000000000000000000070008"},
      {u"0x1::", EFI_SUCCESS, "0001" + std::string(28, '0')},
      {u"0001::", EFI_SUCCESS, "0001" + std::string(28, '0')},
      {u"::g", EFI_SUCCESS, Zeros},
      {u"1:::2", EFI_SUCCESS, "0001" + std::string(28, '0')},  // the third ':' ends the address
      // A dotted IPv4 tail is not IPv4: the address ends at the first '.'.
      {u"::ffff:1.2.3.4", EFI_SUCCESS, std::string(24, '0') + "FFFF0001"},
      {u"1::2:3:4:5:6:7:8", EFI_UNSUPPORTED, Untouched},  // the double colon stands for no group
      {u"::1:2:3:4:5:6:7:8", EFI_UNSUPPORTED, Untouched},
      {u"1:2:3:4:5:6:7", EFI_UNSUPPORTED, Untouched},
      {u"12345::", EFI_UNSUPPORTED, Untouched},
      {u"00001::", EFI_UNSUPPORTED, Untouched},
      {u"0x123::", EFI_UNSUPPORTED, Untouched},
      {u"1::2::3", EFI_UNSUPPORTED, Untouched},
      {u"::1::", EFI_UNSUPPORTED, Untouched},
      {u":1::", EFI_UNSUPPORTED, Untouched},
      {u":", EFI_UNSUPPORTED, Untouched},
      {u"1:", EFI_UNSUPPORTED, Untouched},
      {u"1::/129", EFI_UNSUPPORTED, Untouched},
      {u"1:2:3:4:5:6:7:8/129", EFI_UNSUPPORTED, Untouched},
      {u"::/99999999999999999999", EFI_UNSUPPORTED, Untouched},
      {u"::/a", EFI_UNSUPPORTED, Untouched},  // a prefix length that is not decimal
      {u"::/", EFI_UNSUPPORTED, Untouched},
      {u"::/ 64", EFI_UNSUPPORTED, Untouched},
      {u"::/:", EFI_UNSUPPORTED, Untouched},
      {u"1/64", EFI_UNSUPPORTED, Untouched},
      {u"", EFI_UNSUPPORTED, Untouched},
      {u" ::", EFI_UNSUPPORTED, Untouched},
      {u"g::", EFI_UNSUPPORTED, Untouched},
      {u"1.2.3.4", EFI_UNSUPPORTED, Untouched},
  };
  for (const AddressCase& Case : Cases) {
    CheckAddress(TextToIpv6, 16, Case);
  }
}

TEST(TextToIpAddress, RefusesMissingPointers) {
  // Sized for IPv6 and used for both routines; neither may write to it when the text is missing.
  UINT8 Address[16];
  std::memset(Address, 0xAA, sizeof(Address));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToIpv4(nullptr, Address));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToIpv4(u"1.2.3.4", nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToIpv6(nullptr, Address));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, TextToIpv6(u"::1", nullptr));
  EXPECT_EQ(HexFromBytes(Address, sizeof(Address)), std::string(32, 'A'));
}

// ---------------------------------------------------------------------------------------
// NewPathNode and NewPathNodeOfLength

TEST_F(ToolkitTest, NewPathNodeRefusesLengthsBelowTheHeaderWithoutAllocating) {
  // The header takes 4 bytes, so 3 is the longest length that has to be refused.
  for (UINT16 Length : {0, 1, 3}) {
    EXPECT_EQ(NewPathNode(1, 1, Length), nullptr) << "length " << Length;
  }
  // A refused allocation would be counted as well, so 0 shows that the length is checked before
  // the pool is asked.
  EXPECT_EQ(SimulatedFirmware::Instance().AllocationCount(), 0u);
}

TEST_F(ToolkitTest, NewPathNodeGivesAZeroedNodeWithItsHeader) {
  // A recycled block full of 0xEE makes unzeroed memory show.
  void* Dirty = PoolAllocate(0x40);
  ASSERT_NE(Dirty, nullptr);
  std::memset(Dirty, 0xEE, 0x40);
  BootServicesTable->FreePool(Dirty);

  // 4 is a bare header, 0x40 matches the block dirtied above, and 0xFFFF is the most the 16-bit
  // length holds. 0x1234 has two different length bytes, which shows their order: 0x34 in byte 2,
  // 0x12 in byte 3.
  for (UINT16 Length : {4, 6, 0x40, 0x1234, 0xFFFF}) {
    SCOPED_TRACE("length " + std::to_string(Length));
    EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNode(0x03, 0x17, Length);
    ASSERT_NE(Node, nullptr);
    const UINT8* Bytes = reinterpret_cast<const UINT8*>(Node);
    EXPECT_EQ(Bytes[0], 0x03);
    EXPECT_EQ(Bytes[1], 0x17);
    EXPECT_EQ(Bytes[2], Length & 0xFF);
    EXPECT_EQ(Bytes[3], Length >> 8);
    // Counted and checked once, so a node that wasn't cleared gives one failure and not one for
    // each of up to 65531 bytes.
    size_t NonZero = 0;
    for (size_t Index = 4; Index < Length; Index++) {
      NonZero += Bytes[Index] != 0;
    }
    EXPECT_EQ(NonZero, 0u);
    // This works because the node is the one live block: the dirty block was freed above, and each
    // pass frees its own node.
    EXPECT_EQ(SimulatedFirmware::Instance().LiveBytes(), Length) << "the node is exactly Length bytes";
    BootServicesTable->FreePool(Node);
  }
}

TEST_F(ToolkitTest, NewPathNodeOfLengthRefusesLengthsOverTheLengthFieldWithoutAllocating) {
  // The length must be checked before it is narrowed to 16 bits. Cut to 16 bits, 0x10004 would
  // become 4 and 0x1FFFF would become 0xFFFF, both acceptable lengths for a node far too small.
  for (UINTN Length : {UINTN{0x10000}, UINTN{0x10004}, UINTN{0x1FFFF}, ~UINTN{0}}) {
    EXPECT_EQ(NewPathNodeOfLength(4, 1, Length), nullptr) << "length " << Length;
  }
  EXPECT_EQ(NewPathNodeOfLength(4, 1, 3), nullptr);
  EXPECT_EQ(SimulatedFirmware::Instance().AllocationCount(), 0u);

  // The two ends of the accepted range, 0xFFFF and 4, are allocated to show that the limits
  // themselves are allowed.
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(4, 1, 0xFFFF);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(NodeLength(Node), 0xFFFF);
  BootServicesTable->FreePool(Node);
  Node = NewPathNodeOfLength(4, 1, 4);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(NodeLength(Node), 4);
  BootServicesTable->FreePool(Node);
}

TEST_F(ToolkitTest, NewPathNodeGivesNullOnExhaustedPool) {
  SimulatedFirmware::Instance().ArmFault(FirmwareFault::Allocation(1));
  EXPECT_EQ(NewPathNode(1, 1, 6), nullptr);
  // The fault is used up by the call above and counts allocations from the moment it is armed, so
  // it has to be armed again for the second routine.
  SimulatedFirmware::Instance().ArmFault(FirmwareFault::Allocation(1));
  EXPECT_EQ(NewPathNodeOfLength(1, 1, 6), nullptr);
  // Refused requests are counted too: 2 shows that both routines did ask the pool and didn't fail
  // earlier for another reason.
  EXPECT_EQ(SimulatedFirmware::Instance().AllocationCount(), 2u);
  EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
}

// ---------------------------------------------------------------------------------------
// Reading no further than the text: every input below ends flush against an
// inaccessible page, so one character too many crashes the test.

TEST(ToolkitBounds, ShortTextsAreReadNoFurtherThanTheirNul) {
  // Every prefix of a few well-formed texts: each routine must stop at the NUL.
  const std::u16string Texts[] = {
      SampleGuidText, u"192.168.100.200/24/16", u"fe80:1:2:3:4:5:6:7/64", u"1::2/128",
      u"0x123456789ABCDEF", u"  000123456789", u"a,b,,c",
  };
  for (const std::u16string& Full : Texts) {
    for (size_t Length = 0; Length <= Full.size(); Length++) {
      const std::u16string Text = Full.substr(0, Length);
      SCOPED_TRACE(Show(Text));
      // A new copy for each prefix, placed so that its NUL is the last readable character. It is
      // also needed because TakeParameter below overwrites the commas.
      GuardedWideText Guarded(Text);
      const CHAR16* Data = Guarded.Data();
      EFI_GUID Guid;
      UINT8 Address[16];
      UINT8 Bytes[64];
      UINT64 Value;
      const CHAR16* End = nullptr;
      // The results of these calls are ignored, as many prefixes are not valid input. What is
      // tested is that none of the routines reads past the NUL.
      TextToGuid(Data, &Guid);
      TextToIpv4(Data, Address);
      TextToIpv6(Data, Address);
      TextToNumber(Data);
      TextToNumber64(Data, &Value);
      HexTextValue(Data);
      EXPECT_STATUS(EFI_SUCCESS, DecimalTextToU64(Data, &End, &Value));
      EXPECT_LE(End, Data + Length);
      EXPECT_STATUS(EFI_SUCCESS, HexTextToU64(Data, &End, &Value));
      EXPECT_LE(End, Data + Length);
      // A count longer than the text: the NUL stops the check.
      EXPECT_STATUS(EFI_UNSUPPORTED, HexTextToBytes(Data, 2 * Length + 2, Bytes, sizeof(Bytes)));
      CHAR16* Cursor = Guarded.Data();
      // Runs last because it changes the text. A text of Length characters has at most Length
      // commas, so these Length + 2 calls use it up and make at least one more call on the NUL.
      for (size_t Call = 0; Call <= Length + 1; Call++) {
        TakeParameter(&Cursor);
      }
      EXPECT_EQ(Cursor, Data + Length);
    }
  }
}

TEST(ToolkitBounds, CountedConversionReadsOnlyItsCount) {
  // No NUL at all: HexTextToBytes reads exactly Count characters.
  GuardedWideText Guarded(u"0123456789abcdef", false);
  UINT8 Bytes[8] = {};
  EXPECT_STATUS(EFI_SUCCESS, HexTextToBytes(Guarded.Data(), 16, Bytes, sizeof(Bytes)));
  EXPECT_EQ(HexFromBytes(Bytes, sizeof(Bytes)), "0123456789ABCDEF");
  // One pair and one byte of room, at the edge of the readable memory again. Bytes[0] still holds
  // 0x01 from the call above, so 0x1F must come from this one.
  GuardedWideText Tail(u"1F", false);
  EXPECT_STATUS(EFI_SUCCESS, HexTextToBytes(Tail.Data(), 2, Bytes, 1));
  EXPECT_EQ(Bytes[0], 0x1F);
}

TEST(ToolkitBounds, HugeUnterminatedTextsAreRefusedAfterTheBound) {
  // 1000001 characters and no NUL: the whole-text conversions must refuse the text after
  // reading at most 1000001 characters. Spaces and zeros also test the base look-ahead.
  const std::u16string Fills[] = {std::u16string(1000001, u'7'), std::u16string(1000001, u' '),
                                  std::u16string(1000001, u'0')};
  for (const std::u16string& Fill : Fills) {
    SCOPED_TRACE(Show(Fill));
    GuardedWideText Guarded(Fill, false);
    const CHAR16* Data = Guarded.Data();
    // The two converters must leave this value alone when they refuse the text. TextToNumber64
    // below has no status to return and must store 0 instead.
    UINT64 Value = 0x5555;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, DecimalTextToU64(Data, nullptr, &Value));
    EXPECT_STATUS(EFI_INVALID_PARAMETER, HexTextToU64(Data, nullptr, &Value));
    EXPECT_EQ(Value, 0x5555u);
    EXPECT_EQ(HexTextValue(Data), 0u);
    EXPECT_EQ(TextToNumber(Data), 0u);
    TextToNumber64(Data, &Value);
    EXPECT_EQ(Value, 0u);
  }
}

}  // namespace
