// The UTF-8 and UCS-2 conversions.
#include "host/common/utf8_text.h"

// Converts between UTF-8 and 16-bit units. DecodeUtf8 takes one sequence at a time, validates it,
// and stops at the first that is malformed or needs more than one unit; Ucs2FromUtf8 only words
// that problem. The result is built aside and moved to Out at the end, which keeps Out unchanged
// on failure.
bool DecodeUtf8(std::string_view Text, std::u16string* Out, Utf8Problem* Problem) {
  std::u16string Result;
  for (size_t Index = 0; Index < Text.size();) {
    const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    const size_t Length = Lead < 0x80                ? 1
                          : (Lead & 0xE0) == 0xC0    ? 2
                          : (Lead & 0xF0) == 0xE0    ? 3
                          : (Lead & 0xF8) == 0xF0    ? 4
                                                     : 0;
    // Index is below the size here, so the subtraction cannot wrap, and a sequence cut short by
    // the end is rejected before its missing bytes are read.
    bool Valid = Length != 0 && Length <= Text.size() - Index;
    char32_t Value = Length == 1 ? Lead : Length == 2 ? (Lead & 0x1F) : Length == 3 ? (Lead & 0x0F) : (Lead & 0x07);
    for (size_t Next = 1; Valid && Next < Length; Next++) {
      const unsigned char Continuation = static_cast<unsigned char>(Text[Index + Next]);
      Valid = (Continuation & 0xC0) == 0x80;
      // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
      Value = Value << 6 | (Continuation & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not characters.
    const bool Overlong = (Length == 2 && Value < 0x80) || (Length == 3 && Value < 0x800) ||
                          (Length == 4 && Value < 0x10000);
    if (!Valid || Overlong || (Value >= 0xD800 && Value <= 0xDFFF) || Value > 0x10FFFF) {
      *Problem = {Utf8Problem::Kind::Malformed, Index, 0};
      return false;
    }
    // Overlong forms are already rejected, so four bytes always mean a value of at least 0x10000.
    if (Length == 4) {
      *Problem = {Utf8Problem::Kind::BeyondUcs2, Index, Value};
      return false;
    }
    Result.push_back(static_cast<char16_t>(Value));
    Index += Length;
  }
  *Out = std::move(Result);
  return true;
}

bool Ucs2FromUtf8(std::string_view Text, std::u16string* Out, std::string* Error) {
  Utf8Problem Problem;
  if (DecodeUtf8(Text, Out, &Problem)) {
    return true;
  }
  *Error = Problem.What == Utf8Problem::Kind::BeyondUcs2
               ? "character at byte offset " + std::to_string(Problem.Offset) + " lies outside what UCS-2 can hold"
               : "malformed UTF-8 at byte offset " + std::to_string(Problem.Offset);
  return false;
}

std::string Utf8FromUcs2(std::u16string_view Text) {
  std::string Out;
  for (char16_t Unit : Text) {
    char32_t Value = (Unit >= 0xD800 && Unit <= 0xDFFF) ? 0xFFFD : Unit;
    if (Value < 0x80) {
      Out.push_back(static_cast<char>(Value));
    } else if (Value < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (Value >> 6)));
      Out.push_back(static_cast<char>(0x80 | (Value & 0x3F)));
    } else {
      // Three bytes are enough for any 16-bit unit: 0x20AC becomes E2 82 AC.
      Out.push_back(static_cast<char>(0xE0 | (Value >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((Value >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Value & 0x3F)));
    }
  }
  return Out;
}
