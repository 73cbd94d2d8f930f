// Randomized comparisons of the parsing toolkit against the host C library (strtoull,
// inet_pton, snprintf) on the texts where their rules agree.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "devpath/core/toolkit.h"
#include "tests/support/guarded_text.h"
#include "tests/support/text_util.h"

namespace {

constexpr int Rounds = 20000;

class RandomText {
 public:
  explicit RandomText(uint64_t Seed) : Engine_(Seed) {}
  size_t Below(size_t Limit) { return std::uniform_int_distribution<size_t>(0, Limit - 1)(Engine_); }
  bool Chance(size_t OneIn) { return Below(OneIn) == 0; }
  char Pick(const std::string& Alphabet) { return Alphabet[Below(Alphabet.size())]; }
  std::string Run(const std::string& Alphabet, size_t MaximumLength) {
    std::string Text;
    for (size_t Count = Below(MaximumLength + 1); Count > 0; Count--) {
      Text.push_back(Pick(Alphabet));
    }
    return Text;
  }
  uint64_t Number() { return Engine_(); }

 private:
  std::mt19937_64 Engine_;
};

struct LibraryResult {
  uint64_t Value;
  bool Overflow;
  size_t EndOffset;
};

LibraryResult LibraryConvert(const std::string& Text, int Base) {
  errno = 0;
  char* End = nullptr;
  uint64_t Value = std::strtoull(Text.c_str(), &End, Base);
  return {Value, errno == ERANGE, static_cast<size_t>(End - Text.c_str())};
}

// Where the conversion must stop on overflow: the digit that first makes the number
// too big, found by growing the text one character at a time.
size_t OverflowingDigit(const std::string& Text, int Base) {
  for (size_t Length = 1; Length <= Text.size(); Length++) {
    if (LibraryConvert(Text.substr(0, Length), Base).Overflow) {
      return Length - 1;
    }
  }
  return Text.size();
}

// Converts the guarded Text with Routine (DecimalTextToU64 or HexTextToU64) and checks its
// value, status and end against strtoull's reading in Base, whose value goes to *Expected.
void ExpectAgreesWithStrtoull(GuardedWideText& Guarded, const std::string& Text, int Base,
                              EFI_STATUS (*Routine)(const CHAR16*, const CHAR16**, UINT64*), UINT64* Expected) {
  const CHAR16* End = nullptr;
  UINT64 Value = 0;
  EFI_STATUS Status = Routine(Guarded.Data(), &End, &Value);
  LibraryResult Library = LibraryConvert(Text, Base);
  *Expected = Library.Value;
  ASSERT_EQ(Value, Library.Value);
  ASSERT_EQ(Status, Library.Overflow ? EFI_UNSUPPORTED : EFI_SUCCESS);
  ASSERT_EQ(static_cast<size_t>(End - Guarded.Data()),
            Library.Overflow ? OverflowingDigit(Text, Base) : Library.EndOffset);
}

TEST(ToolkitRandom, DecimalConversionAgreesWithStrtoull) {
  RandomText Random(0x5EED0001);
  for (int Round = 0; Round < Rounds; Round++) {
    // Blanks, leading zeros, one or more digits (sometimes far too many), a non-digit tail.
    std::string Text = Random.Run(" \t", 3) + Random.Run("0", 3) + Random.Pick("0123456789") +
                       Random.Run("0123456789", Random.Chance(4) ? 30 : 19) + Random.Run("x,)a- ", 2);
    SCOPED_TRACE("\"" + Text + "\"");
    std::u16string Wide = ::Wide(Text);
    GuardedWideText Guarded(Wide);
    UINT64 Expected = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectAgreesWithStrtoull(Guarded, Text, 10, DecimalTextToU64, &Expected));
    // Without an 'x' the look-ahead can only choose decimal.
    if (Text.find('x') == std::string::npos) {
      ASSERT_EQ(TextToNumber(Guarded.Data()), Expected);
    }
  }
}

TEST(ToolkitRandom, HexadecimalConversionAgreesWithStrtoull) {
  RandomText Random(0x5EED0002);
  const std::string Digits = "0123456789abcdefABCDEF";
  for (int Round = 0; Round < Rounds; Round++) {
    // strtoull takes the prefix only directly behind the blanks, so that is where it goes.
    const bool Prefixed = Random.Chance(2);
    std::string Text = Random.Run(" \t", 3) + (Prefixed ? std::string(1, '0') + Random.Pick("xX") : "") +
                       Random.Run("0", 3) + Random.Pick(Digits) + Random.Run(Digits, Random.Chance(4) ? 24 : 15) +
                       Random.Run("g,)- ", 2);  // an x behind zeros would be a prefix to one side only
    SCOPED_TRACE("\"" + Text + "\"");
    std::u16string Wide = ::Wide(Text);
    GuardedWideText Guarded(Wide);
    UINT64 Expected = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectAgreesWithStrtoull(Guarded, Text, 16, HexTextToU64, &Expected));
    ASSERT_EQ(HexTextValue(Guarded.Data()), Expected);
    // Behind spaces only, a prefixed text is hexadecimal to TextToNumber as well.
    if (Prefixed && Text.find('\t') == std::string::npos) {
      ASSERT_EQ(TextToNumber(Guarded.Data()), Expected);
    }
  }
}

TEST(ToolkitRandom, GuidTextRoundTrips) {
  RandomText Random(0x5EED0003);
  for (int Round = 0; Round < Rounds; Round++) {
    EFI_GUID Original;
    uint64_t Halves[2] = {Random.Number(), Random.Number()};
    std::memcpy(&Original, Halves, sizeof(Original));
    char Text[40];
    std::snprintf(Text, sizeof(Text), Random.Chance(2) ? "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                                                       : "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  Original.Data1, Original.Data2, Original.Data3, Original.Data4[0], Original.Data4[1],
                  Original.Data4[2], Original.Data4[3], Original.Data4[4], Original.Data4[5], Original.Data4[6],
                  Original.Data4[7]);
    SCOPED_TRACE(Text);
    GuardedWideText Guarded(Wide(Text));
    EFI_GUID Parsed;
    std::memset(&Parsed, 0xAA, sizeof(Parsed));
    ASSERT_EQ(TextToGuid(Guarded.Data(), &Parsed), EFI_SUCCESS);
    ASSERT_EQ(std::memcmp(&Parsed, &Original, sizeof(Parsed)), 0);
  }
}

// Reads the address Text with Routine (TextToIpv4 or TextToIpv6, Size bytes) and checks
// the bytes against inet_pton's in Family.
template <size_t Size>
void ExpectAgreesWithInetPton(const std::string& Text, int Family, EFI_STATUS (*Routine)(const CHAR16*, UINT8*)) {
  SCOPED_TRACE(Text);
  uint8_t Expected[Size];
  ASSERT_EQ(inet_pton(Family, Text.c_str(), Expected), 1);
  GuardedWideText Guarded(Wide(Text));
  UINT8 Address[Size];
  ASSERT_EQ(Routine(Guarded.Data(), Address), EFI_SUCCESS);
  ASSERT_EQ(HexFromBytes(Address, Size), HexFromBytes(Expected, Size));
}

TEST(ToolkitRandom, Ipv4AgreesWithInetPton) {
  RandomText Random(0x5EED0004);
  for (int Round = 0; Round < Rounds; Round++) {
    uint8_t Bytes[4];
    uint64_t Number = Random.Number();
    std::memcpy(Bytes, &Number, 4);
    std::string Text = std::to_string(Bytes[0]) + "." + std::to_string(Bytes[1]) + "." + std::to_string(Bytes[2]) +
                       "." + std::to_string(Bytes[3]);
    ASSERT_NO_FATAL_FAILURE(ExpectAgreesWithInetPton<4>(Text, AF_INET, TextToIpv4));
  }
}

TEST(ToolkitRandom, Ipv6AgreesWithInetPton) {
  RandomText Random(0x5EED0005);
  for (int Round = 0; Round < Rounds; Round++) {
    // Eight groups, many of them zero so that runs to compress are common.
    uint16_t Groups[8];
    for (uint16_t& Group : Groups) {
      Group = Random.Chance(2) ? 0 : static_cast<uint16_t>(Random.Number() >> (Random.Below(4) * 4 + 48));
    }
    // Compress one run of zero groups (any length, one group included), or none.
    size_t RunStart = 8, RunLength = 0;
    if (!Random.Chance(4)) {
      size_t Start = Random.Below(8);
      size_t Length = 0;
      while (Start + Length < 8 && Groups[Start + Length] == 0 && (Length == 0 || !Random.Chance(3))) {
        Length++;
      }
      if (Length > 0) {
        RunStart = Start;
        RunLength = Length;
      }
    }
    std::string Text;
    for (size_t Index = 0; Index < 8; Index++) {
      if (Index == RunStart) {
        Text += "::";
        Index += RunLength - 1;
        continue;
      }
      if (!Text.empty() && Text.back() != ':') {
        Text += ":";
      }
      char Group[8];
      int Width = static_cast<int>(Random.Below(4)) + 1;  // leading zeros up to 4 characters
      std::snprintf(Group, sizeof(Group), Random.Chance(2) ? "%0*x" : "%0*X", Width, Groups[Index]);
      Text += Group;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAgreesWithInetPton<16>(Text, AF_INET6, TextToIpv6));
  }
}

}  // namespace
