// Tests of the formatted-print engine: one table of directives run with every format and
// output width, in counting mode and at every truncating size; the refusals; the helpers;
// and reads and writes that must stay inside what the engine was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/print.h"
#include "base/print_writer.h"
#include "devpath/core/toolkit.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/text_util.h"
#include "tests/support/format_engine_call.h"

namespace {

// Calls FormatInto with one row's arguments; each row supplies a lambda that calls it.
struct FormatCall {
  void* Buffer;
  UINTN Size;
  UINTN Mode;
  const void* Format;
  template <typename... Values>
  UINTN operator()(Values... Arguments) const {
    return FormatInto(Buffer, Size, Mode, Format, Arguments...);
  }
};
using ArgumentsFunction = std::function<UINTN(const FormatCall&)>;
#define ARGS(...) [](const FormatCall& Call) { return Call(__VA_ARGS__); }

// Readable form of a format or output for failure messages.
std::string Show(const std::u16string& Text) {
  std::string Out;
  for (char16_t Unit : Text) {
    if (Unit == '\n') {
      Out += "\\n";
    } else if (Unit == '\r') {
      Out += "\\r";
    } else if (Unit >= 0x20 && Unit < 0x7F) {
      Out += static_cast<char>(Unit);
    } else {
      char Escape[16];
      snprintf(Escape, sizeof Escape, "\\u%04X", static_cast<unsigned>(Unit));
      Out += Escape;
    }
  }
  return Out;
}

// Output of a print into 8-bit characters: each 16-bit character keeps its low byte.
std::u16string LowBytes(const std::u16string& Text) {
  std::u16string Out;
  for (char16_t Unit : Text) {
    Out += static_cast<char16_t>(Unit & 0xFF);
  }
  return Out;
}

// A buffer of Characters slots of Width bytes with canary bytes on both sides.
class GuardedBuffer {
 public:
  static constexpr size_t Margin = 32;
  static constexpr uint8_t Canary = 0xA5;

  GuardedBuffer(size_t Characters, size_t Width)
      : Width_(Width), Bytes_(Characters * Width + 2 * Margin, Canary) {}
  void* Data() { return Bytes_.data() + Margin; }

  // The first Count characters, read back at the buffer's width.
  std::u16string Text(size_t Count) const {
    std::u16string Out;
    for (size_t Index = 0; Index < Count; Index++) {
      Out += CharacterAt(Index);
    }
    return Out;
  }
  char16_t CharacterAt(size_t Index) const {
    const uint8_t* At = Bytes_.data() + Margin + Index * Width_;
    return Width_ == 1 ? At[0] : static_cast<char16_t>(At[0] | (At[1] << 8));
  }
  // True when no byte outside the first Characters slots was touched.
  bool UntouchedFrom(size_t Characters) const {
    for (size_t Index = 0; Index < Bytes_.size(); Index++) {
      bool Inside = Index >= Margin && Index < Margin + Characters * Width_;
      if (!Inside && Bytes_[Index] != Canary) {
        return false;
      }
    }
    return true;
  }
  bool Untouched() const { return UntouchedFrom(0); }

 private:
  size_t Width_;
  std::vector<uint8_t> Bytes_;
};

// Format text in the representation a mode asks for, kept alive with its terminator.
struct FormatText {
  std::string Narrow;
  std::u16string Wide;
  const void* For(UINTN Mode) const {
    return (Mode & PrintFormatWide) ? static_cast<const void*>(Wide.c_str())
                                    : static_cast<const void*>(Narrow.c_str());
  }
};
FormatText MakeFormat(const std::u16string& Format) {
  FormatText Text;
  Text.Wide = Format;
  for (char16_t Unit : Format) {
    Text.Narrow += static_cast<char>(Unit & 0xFF);
  }
  return Text;
}
bool FitsNarrow(const std::u16string& Text) {
  for (char16_t Unit : Text) {
    if (Unit > 0xFF) {
      return false;
    }
  }
  return true;
}

struct EngineRow {
  std::u16string Format;
  ArgumentsFunction Arguments;
  std::u16string Expected;  // as 16-bit output; 8-bit output keeps each low byte
};

// Runs one row in every format/output width combination the format allows. For each:
// prints into a roomy guarded buffer, counts (with no buffer, and with a guarded buffer
// that must stay untouched), and prints at every size from 1 to one past the output,
// checking the truncated prefix, the terminator, the result and the canaries.
void RunEngineRow(const EngineRow& Row) {
  FormatText Format = MakeFormat(Row.Format);
  for (UINTN FormatMode : {static_cast<UINTN>(0), static_cast<UINTN>(PrintFormatWide)}) {
    if (FormatMode == 0 && !FitsNarrow(Row.Format)) {
      continue;
    }
    for (UINTN OutputMode : {static_cast<UINTN>(0), static_cast<UINTN>(PrintOutputWide)}) {
      UINTN Mode = FormatMode | OutputMode;
      size_t Width = (Mode & PrintOutputWide) ? 2 : 1;
      std::u16string Expected = Width == 2 ? Row.Expected : LowBytes(Row.Expected);
      char ModeText[16];
      snprintf(ModeText, sizeof ModeText, "0x%llX", Mode);
      SCOPED_TRACE("format \"" + Show(Row.Format) + "\" mode " + ModeText + ", expected \"" + Show(Expected) + "\"");

      // Full print.
      size_t Room = Expected.size() + 8;
      GuardedBuffer Full(Room, Width);
      UINTN Result = Row.Arguments(FormatCall{Full.Data(), Room, Mode, Format.For(Mode)});
      EXPECT_EQ(Result, Expected.size());
      EXPECT_EQ(Full.Text(Expected.size()), Expected) << "got \"" << Show(Full.Text(Expected.size())) << "\"";
      EXPECT_EQ(Full.CharacterAt(Expected.size()), 0) << "terminator";
      EXPECT_TRUE(Full.UntouchedFrom(Expected.size() + 1)) << "wrote past the terminator";

      // Counting: the same length, nothing written.
      EXPECT_EQ(Row.Arguments(FormatCall{nullptr, 0, Mode | PrintCountOnly, Format.For(Mode)}), Expected.size());
      GuardedBuffer Counted(4, Width);
      EXPECT_EQ(Row.Arguments(FormatCall{Counted.Data(), 4, Mode | PrintCountOnly, Format.For(Mode)}),
                Expected.size());
      EXPECT_TRUE(Counted.Untouched()) << "counting wrote into the buffer";

      // Every size up to one past the output: a prefix of Size - 1 characters at most.
      for (size_t Size = 1; Size <= Expected.size() + 1; Size++) {
        GuardedBuffer Small(Size, Width);
        size_t Kept = std::min(Expected.size(), Size - 1);
        UINTN SmallResult = Row.Arguments(FormatCall{Small.Data(), Size, Mode, Format.For(Mode)});
        EXPECT_EQ(SmallResult, Kept) << "size " << Size;
        EXPECT_EQ(Small.Text(Kept), Expected.substr(0, Kept)) << "size " << Size;
        EXPECT_EQ(Small.CharacterAt(Kept), 0) << "terminator at size " << Size;
        EXPECT_TRUE(Small.UntouchedFrom(Kept + 1)) << "wrote outside the buffer at size " << Size;
      }
    }
  }
}

const EFI_GUID SampleGuid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
const EFI_GUID AllOnesGuid = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const EFI_GUID ZeroGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const EFI_TIME SampleTime = {2024, 3, 7, 9, 5, 59, 0, 0, 0, 0, 0};
const EFI_TIME LargestTime = {65535, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
const CHAR16* const NoWideText = nullptr;
const CHAR8* const NoNarrowText = nullptr;
const EFI_GUID* const NoGuid = nullptr;
const EFI_TIME* const NoTime = nullptr;

TEST(FormatEngineTable, EveryRowInEveryWidthCountingAndTruncated) {
  const std::vector<EngineRow> Rows = {
      // Plain characters and line breaks.
      {u"abc", ARGS(), u"abc"},
      {u"", ARGS(), u""},
      {u"a\nb", ARGS(), u"a\r\nb"},
      {u"a\n\rb", ARGS(), u"a\r\nb"},
      {u"a\rb", ARGS(), u"a\rb"},
      {u"a\r\nb", ARGS(), u"a\r\nb"},
      {u"\n\n\r\r", ARGS(), u"\r\n\r\n\r"},  // the second line feed takes the first return
      // Runs of plain characters: ones at or below "%" that are not special, runs after a
      // directive, and 16-bit characters whose low byte is special but which are not.
      {u"ab cd!ef\"gh#ij$kl", ARGS(), u"ab cd!ef\"gh#ij$kl"},
      {u"%d:abcdefghijklm%d", ARGS(5, 6), u"5:abcdefghijklm6"},
      {u"a\u0125b\u010Ac\u010Dd\u0100e", ARGS(), u"a\u0125b\u010Ac\u010Dd\u0100e"},
      {u"%\n|", ARGS(), u"\r\n|"},
      {u"%\n\r|", ARGS(), u"\r\n|"},
      {u"%\r|", ARGS(), u"\r|"},
      {u"%\r\n|", ARGS(), u"\r\n|"},
      {u"%5\n|", ARGS(), u"   \r\n|"},
      {u"%-4\r|", ARGS(), u"\r   |"},
      {u"%.1\n|", ARGS(), u"\r|"},
      // "%" itself, characters without meaning, and a format ending inside a directive.
      {u"100%%", ARGS(), u"100%"},
      {u"%i", ARGS(), u"i"},
      {u"%5q", ARGS(), u"    q"},
      {u"%-3q|", ARGS(), u"q  |"},
      {u"%.0q|", ARGS(), u"|"},
      {u"%hd", ARGS(), u"hd"},
      {u"abc%", ARGS(), u"abc"},
      {u"ab%5", ARGS(), u"ab     "},
      {u"%-3", ARGS(), u"   "},
      {u"%.3", ARGS(), u""},
      {u"%+ ,l", ARGS(), u""},
      // Signed and unsigned decimal, 32 and 64 bits.
      {u"%d", ARGS(0), u"0"},
      {u"%d", ARGS(-42), u"-42"},
      {u"%d", ARGS(INT_MIN), u"-2147483648"},
      {u"%d", ARGS(INT_MAX), u"2147483647"},
      {u"%ld", ARGS(INT64_MIN), u"-9223372036854775808"},
      {u"%Ld", ARGS(INT64_MAX), u"9223372036854775807"},
      {u"%lld", ARGS(static_cast<INT64>(-5)), u"-5"},
      {u"%u", ARGS(-1), u"4294967295"},
      {u"%lu", ARGS(UINT64_MAX), u"18446744073709551615"},
      {u"%lu", ARGS(static_cast<UINT64>(INT64_MIN)), u"9223372036854775808"},
      {u"%d|%ld|%u", ARGS(7, static_cast<INT64>(1) << 40, 9u), u"7|1099511627776|9"},
      // Where the decimal digits change from 64-bit to 32-bit steps and from pairs to one digit.
      {u"%d|%d|%d|%d|%d", ARGS(9, 10, 99, 100, 1000), u"9|10|99|100|1000"},
      {u"%lu|%lu", ARGS(0xFFFFFFFFull, 0x100000000ull),
       u"4294967295|4294967296"},
      {u"%lu|%lu", ARGS(10000000000ull, 99999999999ull),
       u"10000000000|99999999999"},
      // Hexadecimal: always upper case, 32-bit values as their unsigned pattern.
      {u"%x", ARGS(255), u"FF"},
      {u"%X", ARGS(255), u"FF"},
      {u"%8x", ARGS(255), u"      FF"},
      {u"%8X", ARGS(255), u"000000FF"},
      {u"%-8X|", ARGS(255), u"FF      |"},
      {u"%8.3X", ARGS(255), u"     0FF"},
      {u"%x", ARGS(-1), u"FFFFFFFF"},
      {u"%lx", ARGS(static_cast<INT64>(-1)), u"FFFFFFFFFFFFFFFF"},
      {u"%lX", ARGS(0x123456789ABCDEF0ull), u"123456789ABCDEF0"},
      {u"%x", ARGS(0xabcdef), u"ABCDEF"},
      {u"%x:%lx:%x", ARGS(0xAB, 0x100000000ull, 5), u"AB:100000000:5"},
      // Sign prefixes, hexadecimal included.
      {u"%+d", ARGS(42), u"+42"},
      {u"% d", ARGS(42), u" 42"},
      {u"%+ d", ARGS(42), u"+42"},
      {u"% +d", ARGS(42), u"+42"},
      {u"%+d", ARGS(-42), u"-42"},
      {u"% d", ARGS(-42), u"-42"},
      {u"%+d", ARGS(0), u"+0"},
      {u"%+u", ARGS(42), u"42"},
      {u"% u", ARGS(42), u" 42"},
      {u"%+x", ARGS(255), u"+FF"},
      {u"% x", ARGS(255), u" FF"},
      {u"%+x", ARGS(-1), u"+FFFFFFFF"},
      {u"%+5X", ARGS(255), u"+00FF"},
      // Width, justification and zero padding.
      {u"%+05d", ARGS(42), u"+0042"},
      {u"%5d", ARGS(42), u"   42"},
      {u"%-5d|", ARGS(42), u"42   |"},
      {u"%05d", ARGS(-42), u"-0042"},
      {u"%-05d|", ARGS(42), u"42   |"},
      {u"%-+5d|", ARGS(42), u"+42  |"},
      {u"%5-d|", ARGS(42), u"42   |"},
      {u"%l5d", ARGS(static_cast<INT64>(42)), u"   42"},
      {u"%2d", ARGS(12345), u"12345"},
      {u"%010ld", ARGS(INT64_MIN), u"-9223372036854775808"},
      {u"%*d", ARGS(static_cast<UINTN>(6), 42), u"    42"},
      {u"%-*d|", ARGS(static_cast<UINTN>(4), 7), u"7   |"},
      {u"%0*x", ARGS(static_cast<UINTN>(4), 0xA), u"000A"},
      // Precision on numbers.
      {u"%.5d", ARGS(42), u"00042"},
      {u"%8.5d", ARGS(42), u"   00042"},
      {u"%08.5d", ARGS(42), u"   00042"},
      {u"%-8.5d|", ARGS(-42), u"-00042  |"},
      {u"%+.3d", ARGS(7), u"+007"},
      {u"%.2d", ARGS(12345), u"12345"},
      {u"%.0d", ARGS(0), u""},
      {u"%5.0d|", ARGS(0), u"     |"},
      {u"%+.0d", ARGS(0), u"+"},
      {u"%.0x", ARGS(0), u""},
      {u"%.0d", ARGS(3), u"3"},
      {u"%.d", ARGS(0), u"0"},
      {u"%.*d", ARGS(static_cast<UINTN>(4), 7), u"0007"},
      {u"%*.*d", ARGS(static_cast<UINTN>(6), static_cast<UINTN>(3), 7), u"   007"},
      {u"%.010d", ARGS(7), u"0000000007"},
      // Comma groups (decimal only; they cancel the 0 flag and any precision).
      {u"%,d", ARGS(1234567), u"1,234,567"},
      {u"%,d", ARGS(123), u"123"},
      {u"%,d", ARGS(1234), u"1,234"},
      {u"%,d", ARGS(123456), u"123,456"},
      {u"%,d", ARGS(-1234567), u"-1,234,567"},
      {u"%,d", ARGS(0), u"0"},
      {u"%+,d", ARGS(1000), u"+1,000"},
      {u"%,ld", ARGS(INT64_MIN), u"-9,223,372,036,854,775,808"},
      {u"%,u", ARGS(-1), u"4,294,967,295"},
      {u"%,lu", ARGS(UINT64_MAX), u"18,446,744,073,709,551,615"},
      {u"%,x", ARGS(0x12345), u"12345"},
      {u"%012,d", ARGS(1234567), u"   1,234,567"},
      {u"%-12,d|", ARGS(1234567), u"1,234,567   |"},
      {u"%,.0d", ARGS(0), u"0"},
      {u"%,.8d", ARGS(42), u"42"},
      // %p: 64-bit hexadecimal, zero-padded only to a given width, no sign prefixes.
      {u"%p", ARGS(static_cast<UINT64>(0x1234)), u"1234"},
      {u"%16p", ARGS(static_cast<UINT64>(0x1234)), u"0000000000001234"},
      {u"%+ p", ARGS(static_cast<UINT64>(0xAB)), u"AB"},
      {u"%-8p|", ARGS(static_cast<UINT64>(0xAB)), u"AB      |"},
      {u"%.4p", ARGS(static_cast<UINT64>(0xAB)), u"00AB"},
      {u"%p", ARGS(reinterpret_cast<void*>(0xFFFF800000001000ull)), u"FFFF800000001000"},
      // 8-bit and 16-bit texts, NULL arguments, width and precision on texts.
      {u"%a", ARGS("hello"), u"hello"},
      {u"%s", ARGS(u"hello"), u"hello"},
      {u"%S", ARGS(u"hi"), u"hi"},
      {u"%a", ARGS(""), u""},
      {u"%a", ARGS(NoNarrowText), u"<null string>"},
      {u"%s", ARGS(NoWideText), u"<null string>"},
      {u"%S", ARGS(NoWideText), u"<null string>"},
      {u"%.15s", ARGS(NoWideText), u"  <null string>"},
      {u"%.4a", ARGS(NoNarrowText), u"<nul"},
      {u"%8a", ARGS("ab"), u"      ab"},
      {u"%-8a|", ARGS("ab"), u"ab      |"},
      {u"%08s", ARGS(u"ab"), u"      ab"},
      {u"%.3a", ARGS("abcdef"), u"abc"},
      {u"%.5a", ARGS("ab"), u"   ab"},
      {u"%.s", ARGS(u"hello"), u"h"},
      {u"%2s", ARGS(u"hello"), u"hello"},
      {u"%.0s|", ARGS(u"hello"), u"|"},
      {u"%8.3s|", ARGS(u"abcdef"), u"     abc|"},
      {u"%-8.3s|", ARGS(u"abcdef"), u"abc     |"},
      {u"%.*a", ARGS(static_cast<UINTN>(2), "abcdef"), u"ab"},
      {u"%+ ,s", ARGS(u"x"), u"x"},
      {u"%ls", ARGS(u"x"), u"x"},
      // Characters.
      {u"%c", ARGS('A'), u"A"},
      {u"%c", ARGS(0x263A), u"\u263A"},
      {u"%c", ARGS(0x10041), u"A"},
      {u"%c|", ARGS(0), u" |"},
      {u"%3c", ARGS('x'), u"  x"},
      {u"%-3c|", ARGS('x'), u"x  |"},
      {u"%.0c|", ARGS('A'), u"|"},
      {u"%.3c", ARGS('A'), u"  A"},
      {u"%c%c%c%04X", ARGS(0x50, 0x4E, 0x50, 0xA03), u"PNP0A03"},
      // 8-bit/16-bit mixing: wide texts and format characters in 8-bit output keep their
      // low byte, 8-bit characters widen with zeros.
      {u"%s", ARGS(u"\u263A\u00E9"), u"\u263A\u00E9"},
      {u"%a", ARGS("caf\xE9"), u"caf\u00E9"},
      {u"\u00E9%d", ARGS(1), u"\u00E91"},
      {u"\u263A=%d", ARGS(1), u"\u263A=1"},
      {u"%\u263A", ARGS(), u"\u263A"},
      {u"%s%a", ARGS(u"wide", "narrow"), u"widenarrow"},
      // GUIDs.
      {u"%g", ARGS(&SampleGuid), u"05AD34BA-6F02-4214-952E-4DA0398E2BB9"},
      {u"%g", ARGS(&AllOnesGuid), u"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
      {u"%g", ARGS(&ZeroGuid), u"00000000-0000-0000-0000-000000000000"},
      {u"%g", ARGS(NoGuid), u"<null guid>"},
      {u"%40g|", ARGS(&SampleGuid), u"    05AD34BA-6F02-4214-952E-4DA0398E2BB9|"},
      {u"%-38g|", ARGS(&SampleGuid), u"05AD34BA-6F02-4214-952E-4DA0398E2BB9  |"},
      {u"%.8g", ARGS(&SampleGuid), u"05AD34BA"},
      {u"(%g,%d)", ARGS(&SampleGuid, 5), u"(05AD34BA-6F02-4214-952E-4DA0398E2BB9,5)"},
      // Times.
      {u"%t", ARGS(&SampleTime), u"03/07/2024  09:05"},
      {u"%t", ARGS(&LargestTime), u"255/255/65535  255:255"},
      {u"%t", ARGS(NoTime), u"<null time>"},
      {u"%20t|", ARGS(&SampleTime), u"   03/07/2024  09:05|"},
      // The short directives the engine reads without its general directive path ("%d",
      // "%x", "%0Nx", "%lx", "%a", "%s", "%g") and their neighbours that take the general
      // path: the same rules on both sides of every boundary.
      {u"%01x", ARGS(0), u"0"},
      {u"%02x", ARGS(0xA), u"0A"},
      {u"%02x", ARGS(0x1FF), u"1FF"},
      {u"%02x%02x%02x", ARGS(0x0, 0xAB, 0x7), u"00AB07"},
      {u"%02X", ARGS(-1), u"FFFFFFFF"},
      {u"%04x|%08X", ARGS(0xBEEF, 0xA03), u"BEEF|00000A03"},
      {u"%016lX", ARGS(static_cast<UINT64>(0x1234)), u"0000000000001234"},
      {u"%016Lx", ARGS(static_cast<INT64>(-1)), u"FFFFFFFFFFFFFFFF"},
      {u"%099d|", ARGS(1), std::u16string(98, u'0') + u"1|"},
      {u"%0100d|", ARGS(1), std::u16string(99, u'0') + u"1|"},
      {u"%03d", ARGS(-5), u"-05"},
      {u"%02d", ARGS(-5), u"-5"},
      {u"%010d", ARGS(-5), u"-000000005"},
      {u"%09d", ARGS(INT_MIN), u"-2147483648"},
      {u"%02u", ARGS(-1), u"4294967295"},
      {u"%02ld", ARGS(INT64_MIN), u"-9223372036854775808"},
      {u"%020lu", ARGS(UINT64_MAX), u"18446744073709551615"},
      {u"%021lu", ARGS(UINT64_MAX), u"018446744073709551615"},
      {u"%0lx", ARGS(static_cast<UINT64>(0xFF)), u"FF"},
      {u"%00x", ARGS(0xFF), u"FF"},
      {u"%00002x", ARGS(0xF), u"0F"},
      {u"%0x", ARGS(0xFF), u"FF"},
      {u"%0.x|", ARGS(0), u"0|"},
      {u"%02.0x|", ARGS(0), u"  |"},
      {u"%0-2x|", ARGS(0xF), u"F |"},
      {u"%02lq", ARGS(), u" q"},
      {u"%l", ARGS(), u""},
      {u"%0", ARGS(), u""},
      {u"%01", ARGS(), u" "},
      {u"%la|%lg", ARGS("ab", &SampleGuid), u"ab|05AD34BA-6F02-4214-952E-4DA0398E2BB9"},
      {u"%0g", ARGS(&SampleGuid), u"05AD34BA-6F02-4214-952E-4DA0398E2BB9"},
      {u"%05a|%01s", ARGS("ab", u"xyz"), u"   ab|xyz"},
      {u"%a%s%g", ARGS(NoNarrowText, NoWideText, NoGuid), u"<null string><null string><null guid>"},
      {u"%a|%s", ARGS("0123456789abcdefghij", u"0123456789abcdefghij"), u"0123456789abcdefghij|0123456789abcdefghij"},
      {u"%s", ARGS(u"☺éxyz"), u"☺éxyz"},
      {u"%d%d%d%d", ARGS(0, 9, 10, -10), u"0910-10"},
      {u"%u|%u", ARGS(99, 100), u"99|100"},
      {u"%ld|%ld", ARGS(static_cast<INT64>(-4294967296ll), static_cast<INT64>(-4294967295ll)),
       u"-4294967296|-4294967295"},
      {u"%lu|%lu", ARGS(static_cast<UINT64>(12345678901234567890ull), static_cast<UINT64>(1)),
       u"12345678901234567890|1"},
      // Status texts that come from the table, and the hexadecimal fallbacks.
      {u"%r", ARGS(EFI_SUCCESS), u"Success"},
      {u"%r", ARGS(EFI_INVALID_PARAMETER), u"Invalid Parameter"},
      {u"%r", ARGS(static_cast<EFI_STATUS>(6)), u"00000006"},
      {u"%r", ARGS(EFI_ENCODE_ERROR(34)), u"00000022"},
      {u"%r", ARGS(EFI_ENCODE_ERROR(0)), u"00000000"},
      {u"%r", ARGS(0x123456789ull), u"23456789"},
      {u"%r", ARGS(~static_cast<EFI_STATUS>(0)), u"FFFFFFFF"},
      {u"%r", ARGS(EFI_ENCODE_ERROR(0x100000002ull)), u"00000002"},
      {u"%20r|", ARGS(EFI_NOT_FOUND), u"           Not Found|"},
      {u"%-12r|", ARGS(EFI_UNSUPPORTED), u"Unsupported |"},
      {u"%.3r", ARGS(EFI_INVALID_PARAMETER), u"Inv"},
      {u"%r/%r", ARGS(EFI_SUCCESS, EFI_BUFFER_TOO_SMALL), u"Success/Buffer Too Small"},
  };
  for (const EngineRow& Row : Rows) {
    RunEngineRow(Row);
  }
}

TEST(FormatEngineStatusText, EveryTableEntry) {
  const char* const Texts[StatusTextCount] = {
      "Success", "Warning Unknown Glyph", "Warning Delete Failure", "Warning Write Failure",
      "Warning Buffer Too Small", "Warning Stale Data", "Load Error", "Invalid Parameter", "Unsupported",
      "Bad Buffer Size", "Buffer Too Small", "Not Ready", "Device Error", "Write Protected", "Out of Resources",
      "Volume Corrupt", "Volume Full", "No Media", "Media changed", "Not Found", "Access Denied", "No Response",
      "No mapping", "Time out", "Not started", "Already started", "Aborted", "ICMP Error", "TFTP Error",
      "Protocol Error", "Incompatible Version", "Security Violation", "CRC Error", "End of Media",
      "Reserved (29)", "Reserved (30)", "End of File", "Invalid Language", "Compromised Data"};
  for (int Entry = 0; Entry < StatusTextCount; Entry++) {
    SCOPED_TRACE("entry " + std::to_string(Entry));
    ASSERT_NE(StatusTextTable[Entry], nullptr);
    EXPECT_STREQ(StatusTextTable[Entry], Texts[Entry]);
    EFI_STATUS Status = Entry <= 5 ? static_cast<EFI_STATUS>(Entry) : EFI_ENCODE_ERROR(Entry - 5);
    RunEngineRow({u"%r", [Status](const FormatCall& Call) { return Call(Status); }, Wide(Texts[Entry])});
  }
}

// Status values next to the ends of the two ranges fall back to hexadecimal.
TEST(FormatEngineStatusText, OutsideTheTableIsHexadecimal) {
  struct {
    EFI_STATUS Status;
    const char* Expected;
  } Cases[] = {
      {5, "Warning Stale Data"},     {6, "00000006"},
      {EFI_ENCODE_ERROR(1), "Load Error"}, {EFI_ENCODE_ERROR(33), "Compromised Data"},
      {EFI_ENCODE_ERROR(34), "00000022"},  {EFI_ENCODE_ERROR(0), "00000000"},
      {0x7FFFFFFFFFFFFFFFull, "FFFFFFFF"}, {0xFFFFFFFFull, "FFFFFFFF"},
  };
  for (const auto& Case : Cases) {
    char Buffer[64];
    UINTN Result = FormatInto(Buffer, sizeof Buffer, 0, "%r", Case.Status);
    EXPECT_STREQ(Buffer, Case.Expected) << "status 0x" << std::hex << Case.Status;
    EXPECT_EQ(Result, strlen(Case.Expected)) << "status 0x" << std::hex << Case.Status;
  }
}

// Engine calls with a chosen buffer, size and mode: the refusals and the size edges.
struct SizedCase {
  const char* Name;
  bool WithBuffer;
  UINTN Size;  // characters passed to the engine
  UINTN Mode;
  std::u16string Format;
  bool NullFormat;
  UINTN ExpectedResult;
  std::u16string ExpectedText;  // written text when printing (terminator follows)
};

TEST(FormatEngineSizes, RefusalsAndSizeEdges) {
  const UINTN Wide = PrintOutputWide | PrintFormatWide;
  const UINTN Count = Wide | PrintCountOnly;
  const SizedCase Cases[] = {
      {"seven letters into five", true, 5, Wide, u"abcdefg", false, 4, u"abcd"},
      {"seven letters counted", false, 0, Count, u"abcdefg", false, 7, u""},
      {"size one", true, 1, Wide, u"abcdefg", false, 0, u""},
      {"size one narrow", true, 1, 0, u"abcdefg", false, 0, u""},
      {"exact fit", true, 8, Wide, u"abcdefg", false, 7, u"abcdefg"},
      {"one short", true, 7, Wide, u"abcdefg", false, 6, u"abcdef"},
      {"null format", true, 16, Wide, u"", true, 0, u""},
      {"null format counting", false, 0, Count, u"", true, 0, u""},
      {"null buffer", false, 16, Wide, u"abc", false, 0, u""},
      {"size zero", true, 0, Wide, u"abc", false, 0, u""},
      {"size over the limit", true, PrintMaximumLength + 1, Wide, u"abc", false, 0, u""},
      {"size over the limit counting", false, PrintMaximumLength + 1, Count, u"abc", false, 0, u""},
      {"counting ignores the buffer", true, 2, Count, u"abcdefg", false, 7, u""},
      {"caller bits outside the mode are ignored", true, 16,
       Wide | (~UINTN{0} & ~UINTN{PrintOutputWide | PrintFormatWide | PrintCountOnly}), u"%5d|", false, 6,
       u"   42|"},
  };
  for (const SizedCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    size_t Width = (Case.Mode & PrintOutputWide) ? 2 : 1;
    size_t Slots = 32;
    GuardedBuffer Buffer(Slots, Width);
    FormatText Format = MakeFormat(Case.Format);
    const void* FormatPointer = Case.NullFormat ? nullptr : Format.For(Case.Mode);
    UINTN Result = FormatInto(Case.WithBuffer ? Buffer.Data() : nullptr, Case.Size, Case.Mode, FormatPointer, 42);
    EXPECT_EQ(Result, Case.ExpectedResult);
    bool Prints = Case.WithBuffer && !(Case.Mode & PrintCountOnly) && Case.Size >= 1 &&
                  Case.Size <= PrintMaximumLength && !Case.NullFormat;
    if (Prints) {
      EXPECT_EQ(Buffer.Text(Result), Case.ExpectedText);
      EXPECT_EQ(Buffer.CharacterAt(Result), 0);
      EXPECT_TRUE(Buffer.UntouchedFrom(Result + 1));
    } else {
      EXPECT_TRUE(Buffer.Untouched()) << "a refused or counting call wrote";
    }
  }
}

// The limits themselves: a buffer of exactly the largest size prints, and a format of
// the largest length is accepted while one character more is refused, in both widths.
TEST(FormatEngineSizes, LimitsOnBufferSizeAndFormatLength) {
  std::vector<CHAR8> Large(PrintMaximumLength, 'x');
  EXPECT_EQ(FormatInto(Large.data(), PrintMaximumLength, 0, "%d", 123), 3u);
  EXPECT_STREQ(Large.data(), "123");

  for (UINTN Length : {static_cast<UINTN>(PrintMaximumLength), static_cast<UINTN>(PrintMaximumLength + 1)}) {
    SCOPED_TRACE("format length " + std::to_string(Length));
    UINTN Expected = Length <= PrintMaximumLength ? Length : 0;
    std::string Narrow(Length, 'n');
    std::u16string Wide(Length, u'w');
    EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, Narrow.c_str()), Expected);
    EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly | PrintFormatWide, Wide.c_str()), Expected);
    char Small[8] = "canary";
    EXPECT_EQ(FormatInto(Small, sizeof Small, 0, Narrow.c_str()), Expected == 0 ? 0u : 7u);
    EXPECT_STREQ(Small, Expected == 0 ? "canary" : "nnnnnnn");
  }
}

// Counting is not limited by any size; huge widths neither hang printing nor wrap the count.
TEST(FormatEngineSizes, HugeWidthsAndPrecisions) {
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, "%*d", static_cast<UINTN>(5000000), 1), 5000000u);
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, "%.*d", static_cast<UINTN>(3000000), 1), 3000000u);

  char Buffer[8];
  EXPECT_EQ(FormatInto(Buffer, sizeof Buffer, 0, "%*d", static_cast<UINTN>(1) << 62, 1), 7u);
  EXPECT_STREQ(Buffer, "       ");
  EXPECT_EQ(FormatInto(Buffer, sizeof Buffer, 0, "%.*d", static_cast<UINTN>(1) << 62, 1), 7u);
  EXPECT_STREQ(Buffer, "0000000");
  EXPECT_EQ(FormatInto(Buffer, sizeof Buffer, 0, "%-*d|", static_cast<UINTN>(1) << 62, 1), 7u);
  EXPECT_STREQ(Buffer, "1      ");

  const UINTN Largest = ~static_cast<UINTN>(0);
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, "%*d%*d", Largest, 1, Largest, 2), Largest)
      << "a count that overflows saturates instead of wrapping";
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, "%*dplain text", Largest, 1), Largest)
      << "a run of plain characters after a saturated count keeps it saturated";
}

TEST(WideFormatInto, PrintsIntoAByteSizedBuffer) {
  struct {
    UINTN SizeBytes;
    UINTN ExpectedResult;
    std::u16string ExpectedText;
  } Cases[] = {
      {22, 7, u"PNP0A03"}, {16, 7, u"PNP0A03"}, {23, 7, u"PNP0A03"},
      {15, 6, u"PNP0A0"},  {4, 1, u"P"},        {2, 0, u""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE("size in bytes " + std::to_string(Case.SizeBytes));
    GuardedBuffer Buffer(16, 2);
    UINTN Result = WideFormatInto(static_cast<CHAR16*>(Buffer.Data()), Case.SizeBytes, u"%c%c%c%04X", 0x50, 0x4E,
                                  0x50, 0xA03);
    EXPECT_EQ(Result, Case.ExpectedResult);
    EXPECT_EQ(Buffer.Text(Result), Case.ExpectedText);
    EXPECT_EQ(Buffer.CharacterAt(Result), 0);
    EXPECT_TRUE(Buffer.UntouchedFrom(Result + 1));
  }
  // One byte holds no character, not even the terminator: refused, nothing written.
  GuardedBuffer Tiny(4, 2);
  EXPECT_EQ(WideFormatInto(static_cast<CHAR16*>(Tiny.Data()), 1, u"abc"), 0u);
  EXPECT_TRUE(Tiny.Untouched());
}

TEST(FillRepeated, WritesCountCharactersUpToTheEnd) {
  struct {
    INTN Count;
    UINTN Step;
    size_t Room;  // bytes between the position and the end
    std::vector<uint8_t> Written;
  } Cases[] = {
      {3, 1, 8, {0x3A, 0x3A, 0x3A}},
      {3, 2, 8, {0x3A, 0x26, 0x3A, 0x26, 0x3A, 0x26}},
      {5, 1, 2, {0x3A, 0x3A}},
      {5, 2, 4, {0x3A, 0x26, 0x3A, 0x26}},
      {5, 2, 3, {0x3A, 0x26}},  // half a character never fits
      {0, 1, 8, {}},
      {-4, 2, 8, {}},
      {2, 1, 0, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE("count " + std::to_string(Case.Count) + " step " + std::to_string(Case.Step) + " room " +
                 std::to_string(Case.Room));
    std::vector<uint8_t> Bytes(16, 0xA5);
    UINT8* Start = Bytes.data() + 4;
    UINT8* After = FillRepeated(Start, Start + Case.Room, Case.Count, 0x263A, Case.Step);
    EXPECT_EQ(static_cast<size_t>(After - Start), Case.Written.size());
    std::vector<uint8_t> Expected(16, 0xA5);
    std::copy(Case.Written.begin(), Case.Written.end(), Expected.begin() + 4);
    EXPECT_EQ(Bytes, Expected);
  }
}

TEST(PrintReadBounds, PrecisionBoundsReadsOfUnterminatedTexts) {
  char Out[16];
  const char Narrow[3] = {'a', 'b', 'c'};
  GuardedBytes NarrowBytes(Narrow, sizeof Narrow);
  const auto* NarrowAtEnd = reinterpret_cast<const CHAR8*>(NarrowBytes.Data());
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "%.3a|", NarrowAtEnd), 4u);
  EXPECT_STREQ(Out, "abc|");
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "%.*a|", static_cast<UINTN>(2), NarrowAtEnd), 3u);
  EXPECT_STREQ(Out, "ab|");

  const char16_t WideText[3] = {u'x', u'y', u'z'};
  GuardedBytes WideBytes(WideText, sizeof WideText);
  const auto* WideAtEnd = reinterpret_cast<const CHAR16*>(WideBytes.Data());
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "%.3s|", WideAtEnd), 4u);
  EXPECT_STREQ(Out, "xyz|");
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, "%-6.3s|", WideAtEnd), 7u);
}

// A GUID is read as its 16 bytes and a time as its first 6 (year, month, day, hour,
// minute), wherever they lie: here at odd addresses ending at an inaccessible page.
TEST(PrintReadBounds, GuidsAndTimesAreReadBytewiseAndNoFurther) {
  char Out[48];
  const uint8_t GuidBytes[17] = {0xEE, 0xBA, 0x34, 0xAD, 0x05, 0x02, 0x6F, 0x14, 0x42,
                                 0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9};
  GuardedBytes GuardedGuid(GuidBytes, sizeof GuidBytes);
  const uint8_t* Guid = GuardedGuid.Data() + 1;
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "%g", reinterpret_cast<const EFI_GUID*>(Guid)), 36u);
  EXPECT_STREQ(Out, "05AD34BA-6F02-4214-952E-4DA0398E2BB9");

  const uint8_t TimeBytes[7] = {0xEE, 0xE8, 0x07, 12, 31, 23, 59};  // 2024-12-31 23:59
  GuardedBytes GuardedTime(TimeBytes, sizeof TimeBytes);
  const uint8_t* Time = GuardedTime.Data() + 1;
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "%t", reinterpret_cast<const EFI_TIME*>(Time)), 17u);
  EXPECT_STREQ(Out, "12/31/2024  23:59");
}

TEST(PrintReadBounds, FormatsAreReadToTheirTerminatorOnly) {
  char Out[16];
  const char Narrow[] = "a%db";
  GuardedBytes NarrowFormat(Narrow, sizeof Narrow);
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, NarrowFormat.Data(), 7), 3u);
  EXPECT_STREQ(Out, "a7b");
  const char16_t Wide[] = u"%c%";
  GuardedBytes WideFormat(Wide, sizeof Wide);
  EXPECT_EQ(FormatInto(Out, sizeof Out, PrintFormatWide, WideFormat.Data(), 'q'), 1u);
  EXPECT_STREQ(Out, "q");
  // A format that ends right after "%\n" or "%\r" is not read further by the look-ahead.
  const char Break[] = "%\r";
  GuardedBytes BreakFormat(Break, sizeof Break);
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, BreakFormat.Data()), 1u);
  EXPECT_STREQ(Out, "\r");
}

TEST(LengthBounds, WideLengthBounded) {
  struct {
    const char16_t* Text;
    UINTN Maximum;
    UINTN Expected;
  } Cases[] = {
      {u"abc", 2, 2}, {u"abc", 3, 3}, {u"abc", 4, 3}, {u"abc", 10, 3},
      {u"", 5, 0},    {nullptr, 5, 0}, {u"a", 1, 1},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(WideLengthBounded(Case.Text, Case.Maximum), Case.Expected)
        << "text \"" << (Case.Text ? Show(Case.Text) : "NULL") << "\" maximum " << Case.Maximum;
  }
}

TEST(LengthBounds, WideLengthBoundedReadsNoMoreThanTheMaximum) {
  const char16_t Unterminated[5] = {u'a', u'b', u'c', u'd', u'e'};
  GuardedBytes Guarded(Unterminated, sizeof Unterminated);
  const auto* AtEnd = reinterpret_cast<const CHAR16*>(Guarded.Data());
  EXPECT_EQ(WideLengthBounded(AtEnd, 5), 5u);
  EXPECT_EQ(WideLengthBounded(AtEnd, 3), 3u);
  // Odd addresses (texts inside unaligned nodes) are measured the same way.
  std::vector<uint8_t> Bytes = {0xEE, 'h', 0, 'i', 0, 0, 0};
  EXPECT_EQ(WideLengthBounded(reinterpret_cast<const CHAR16*>(Bytes.data() + 1), 10), 2u);
}

TEST(LengthBounds, NarrowLengthBounded) {
  EXPECT_EQ(NarrowLengthBounded(nullptr), 0u);
  EXPECT_EQ(NarrowLengthBounded(""), 0u);
  EXPECT_EQ(NarrowLengthBounded("abc"), 3u);
  std::string Longest(PrintMaximumLength, 'a');
  EXPECT_EQ(NarrowLengthBounded(Longest.c_str()), PrintMaximumLength);
  std::string TooLong(PrintMaximumLength + 1, 'a');
  EXPECT_EQ(NarrowLengthBounded(TooLong.c_str()), PrintMaximumLength + 1);

  // An unterminated text of exactly 1000001 bytes ending at an inaccessible page: the
  // routine stops there instead of reading on.
  GuardedBytes HugeBytes(std::vector<uint8_t>(PrintMaximumLength + 1, 'z'));
  const auto* Huge = reinterpret_cast<const CHAR8*>(HugeBytes.Data());
  EXPECT_EQ(NarrowLengthBounded(Huge), PrintMaximumLength + 1);
  // And the engine refuses it as a format without reading past it either.
  EXPECT_EQ(FormatInto(nullptr, 0, PrintCountOnly, Huge), 0u);
}

// 16-bit texts and formats at odd addresses (inside unaligned nodes) print correctly.
TEST(FormatEngineAlignment, UnalignedWideTextsAndFormats) {
  std::vector<uint8_t> Bytes = {0xEE, 'o', 0, 'k', 0, 0, 0};
  const auto* Text = reinterpret_cast<const CHAR16*>(Bytes.data() + 1);
  char Out[16];
  EXPECT_EQ(FormatInto(Out, sizeof Out, 0, "[%s]", Text), 4u);
  EXPECT_STREQ(Out, "[ok]");
  EXPECT_EQ(FormatInto(Out, sizeof Out, PrintFormatWide, Text), 2u);
  EXPECT_STREQ(Out, "ok");
  std::vector<uint8_t> Wide(9, 0xA5);
  EXPECT_EQ(FormatInto(Wide.data() + 1, 3, PrintOutputWide, "xyz"), 2u);
  EXPECT_EQ(std::vector<uint8_t>(Wide.begin(), Wide.end()),
            (std::vector<uint8_t>{0xA5, 'x', 0, 'y', 0, 0, 0, 0xA5, 0xA5}));
}

}  // namespace

namespace {

// FormatInto takes 8-bit formats without directives into 8-bit output on a path of its
// own: at every buffer size, the same text, terminator and result as FormatEngine, which
// does not take it, and nothing written past the terminator. The formats hold characters
// below and just above "%" that are not special, and high bytes.
TEST(FormatIntoPlainFormat, PrintsAsFormatEngineAtEverySize) {
  std::string Characters = "MAC(001122334455,0x1)/IPv4 $!&\"#'\x7F\x80\xFF";
  for (size_t Length = 0; Length <= 70; Length++) {
    std::string Format;
    for (size_t Index = 0; Index < Length; Index++) Format += Characters[(Index * 7) % Characters.size()];
    for (size_t Size = 1; Size <= Length + 2; Size++) {
      SCOPED_TRACE("format of " + std::to_string(Length) + " characters, size " + std::to_string(Size));
      std::vector<char> Fast(Size + 8, '\x5A'), General(Size + 8, '\x5A');
      UINTN FastResult = FormatInto(Fast.data(), Size, 0, Format.c_str());
      UINTN GeneralResult = ThroughFormatEngine(General.data(), Size, 0, Format.c_str());
      size_t Kept = std::min(Length, Size - 1);
      EXPECT_EQ(FastResult, Kept);
      EXPECT_EQ(GeneralResult, Kept);
      EXPECT_EQ(std::string(Fast.data(), Kept), Format.substr(0, Kept));
      EXPECT_EQ(Fast, General);
      EXPECT_EQ(Fast[Kept], 0);
    }
  }
}

}  // namespace
