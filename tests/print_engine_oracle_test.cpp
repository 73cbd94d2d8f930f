// Randomized comparison of the print engine's numbers against the host C library's snprintf.
//
// The engine's digit, sign, zero and padding rules agree with C's on a large subset:
// signed and unsigned decimal and hexadecimal numbers of 32 and 64 bits with widths,
// precisions and the "-", " ", "0" and "+" flags. Only these combinations disagree and
// are never generated or are mapped:
// - "x" and "X" always print upper-case digits, so both are compared with C's "X";
// - "X" implies zero padding to the width, so it is compared with C's "0X" (C drops that
//   "0" under "-" or a precision, exactly as the engine does);
// - " " gives a blank prefix on "u", "x" and "X" and "+" gives a plus on "x" and "X",
//   where C ignores both flags on unsigned conversions: not generated for those;
// - a lone "." keeps the engine's precision at 1 where C reads it as 0: a "." is always
//   followed by digits or "*";
// - "," groups digits, which C has no portable flag for: not generated.
// Every case is checked with 8-bit and 16-bit formats and outputs and in counting mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "base/print.h"
#include "tests/support/text_util.h"

namespace {

struct OracleCase {
  char Conversion;  // 'd', 'u', 'x' or 'X'
  bool Long;
  std::string Flags;
  int Width;         // -1: none
  bool WidthStar;
  int Precision;     // -1: none
  bool PrecisionStar;
  UINT64 Value;
};

// The same directive in the engine's syntax and in C's.
void BuildFormats(const OracleCase& Case, std::string* Engine, std::string* C) {
  std::string Flags = Case.Flags;
  std::string CFlags = Case.Flags;
  if (Case.Conversion == 'X') {
    CFlags += '0';
  }
  std::string Width;
  if (Case.Width >= 0) {
    Width = Case.WidthStar ? "*" : std::to_string(Case.Width);
  }
  std::string Precision;
  if (Case.Precision >= 0) {
    Precision = "." + (Case.PrecisionStar ? std::string("*") : std::to_string(Case.Precision));
  }
  *Engine = "[%" + Flags + Width + Precision + (Case.Long ? "l" : "") + Case.Conversion + "]";
  char CConversion = Case.Conversion == 'x' ? 'X' : Case.Conversion;
  *C = "[%" + CFlags + Width + Precision + (Case.Long ? "ll" : "") + CConversion + "]";
}

// Calls Format with the star arguments (as the engine reads them: native unsigned, or as
// C reads them: int) and then Value.
template <typename Number, typename Function>
auto CallWithStars(const OracleCase& Case, bool ForC, Number Value, Function Format) {
  if (Case.WidthStar && Case.Width >= 0 && Case.PrecisionStar && Case.Precision >= 0) {
    return ForC ? Format(Case.Width, Case.Precision, Value)
                : Format(static_cast<UINTN>(Case.Width), static_cast<UINTN>(Case.Precision), Value);
  }
  if (Case.WidthStar && Case.Width >= 0) {
    return ForC ? Format(Case.Width, Value) : Format(static_cast<UINTN>(Case.Width), Value);
  }
  if (Case.PrecisionStar && Case.Precision >= 0) {
    return ForC ? Format(Case.Precision, Value) : Format(static_cast<UINTN>(Case.Precision), Value);
  }
  return Format(Value);
}

// CallWithStars with the value at the directive's size.
template <typename Function>
auto CallWithArguments(const OracleCase& Case, bool ForC, Function Format) {
  if (Case.Long) {
    return CallWithStars(Case, ForC, static_cast<unsigned long long>(Case.Value), Format);
  }
  return CallWithStars(Case, ForC, static_cast<int>(static_cast<UINT32>(Case.Value)), Format);
}

// Values that exercise every digit count and both ends of each range.
UINT64 RandomValue(std::mt19937_64& Random) {
  static const UINT64 Edges[] = {0,
                                 1,
                                 ~0ull,
                                 0x7FFFFFFFull,
                                 0x80000000ull,
                                 0xFFFFFFFFull,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 999,
                                 1000,
                                 static_cast<UINT64>(-1000),
                                 9999999999ull,
                                 10000000000ull};
  switch (Random() % 4) {
    case 0:
      return Edges[Random() % (sizeof Edges / sizeof Edges[0])];
    case 1:
      return Random();
    case 2: {
      UINT64 Bits = Random() % 65;
      UINT64 Value = Bits == 64 ? Random() : Random() & ((1ull << Bits) - 1);
      return (Random() & 1) ? Value : 0 - Value;
    }
    default:
      return Random() % 100000;
  }
}

OracleCase RandomCase(std::mt19937_64& Random) {
  static const char Conversions[] = {'d', 'u', 'x', 'X'};
  OracleCase Case;
  Case.Conversion = Conversions[Random() % 4];
  Case.Long = Random() & 1;
  bool Signed = Case.Conversion == 'd';
  const char Candidates[] = {'-', '0', ' ', '+'};
  for (char Flag : Candidates) {
    bool Allowed = Signed || (Flag != ' ' && (Flag != '+' || Case.Conversion == 'u'));
    if (Allowed && Random() % 3 == 0) {
      Case.Flags += Flag;
    }
  }
  // Shuffle the flags: their order must not matter.
  std::shuffle(Case.Flags.begin(), Case.Flags.end(), Random);
  Case.Width = Random() % 3 == 0 ? -1 : static_cast<int>(Random() % 40);
  Case.WidthStar = Random() % 4 == 0;
  if (Case.Width == 0 && !Case.WidthStar) {
    Case.Width = -1;  // a width of "0" would be read as the 0 flag
  }
  Case.Precision = Random() % 2 == 0 ? -1 : static_cast<int>(Random() % 30);
  Case.PrecisionStar = Random() % 4 == 0;
  Case.Value = RandomValue(Random);
  return Case;
}

TEST(FormatEngineOracle, NumbersAgreeWithSnprintf) {
  std::mt19937_64 Random(20261222);
  int Failures = 0;
  for (int Index = 0; Index < 100000 && Failures < 20; Index++) {
    OracleCase Case = RandomCase(Random);
    std::string EngineFormat;
    std::string CFormat;
    BuildFormats(Case, &EngineFormat, &CFormat);

    char Expected[160];
    int ExpectedLength = CallWithArguments(Case, true, [&](auto... Arguments) {
      return snprintf(Expected, sizeof Expected, CFormat.c_str(), Arguments...);
    });
    ASSERT_GT(ExpectedLength, 0);
    ASSERT_LT(ExpectedLength, static_cast<int>(sizeof Expected));

    std::u16string WideFormat = Wide(EngineFormat);
    std::u16string WideExpected = Wide(Expected);
    char Narrow[160];
    char16_t Wide[160];
    char NarrowFromWide[160];
    char16_t WideFromNarrow[160];
    UINTN Results[5] = {
        CallWithArguments(Case, false,
                          [&](auto... Arguments) {
                            return FormatInto(Narrow, sizeof Narrow, 0, EngineFormat.c_str(), Arguments...);
                          }),
        CallWithArguments(Case, false,
                          [&](auto... Arguments) {
                            return FormatInto(Wide, 160, PrintFormatWide | PrintOutputWide, WideFormat.c_str(),
                                              Arguments...);
                          }),
        CallWithArguments(Case, false,
                          [&](auto... Arguments) {
                            return FormatInto(NarrowFromWide, sizeof NarrowFromWide, PrintFormatWide,
                                              WideFormat.c_str(), Arguments...);
                          }),
        CallWithArguments(Case, false,
                          [&](auto... Arguments) {
                            return FormatInto(WideFromNarrow, 160, PrintOutputWide, EngineFormat.c_str(),
                                              Arguments...);
                          }),
        CallWithArguments(Case, false,
                          [&](auto... Arguments) {
                            return FormatInto(nullptr, 0, PrintCountOnly, EngineFormat.c_str(), Arguments...);
                          }),
    };
    bool Agree = std::string(Narrow) == Expected && std::u16string(Wide) == WideExpected &&
                 std::string(NarrowFromWide) == Expected && std::u16string(WideFromNarrow) == WideExpected;
    for (UINTN Result : Results) {
      Agree = Agree && Result == static_cast<UINTN>(ExpectedLength);
    }
    if (!Agree) {
      Failures++;
      ADD_FAILURE() << "case " << Index << ": engine \"" << EngineFormat << "\" vs C \"" << CFormat
                    << "\", value 0x" << std::hex << Case.Value << std::dec << ", width " << Case.Width
                    << ", precision " << Case.Precision << ": C gives \"" << Expected << "\", engine gives \""
                    << Narrow << "\" (results " << Results[0] << "," << Results[1] << "," << Results[2] << ","
                    << Results[3] << "," << Results[4] << ")";
    }
  }
}

}  // namespace
