// UTF-8 and UCS-2 conversions for the tools.
#include "host/pathtext/text_encoding.h"

// Converts text between UTF-8 bytes and 16-bit units, one character at a time, with no state kept
// between calls. Decoding is strict: the lead byte fixes the sequence length, each continuation
// byte adds six bits, and the first bad sequence ends the call with its byte offset in Error while
// Out keeps its old content. Encoding cannot fail: it picks one, two or three bytes by value and
// replaces surrogate units.
bool Ucs2FromUtf8(const std::string& Text, std::u16string* Out, std::string* Error) {
  std::u16string Result;
  size_t Index = 0;
  while (Index < Text.size()) {
    unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    size_t Count;
    char32_t Value;
    if (Lead < 0x80) {
      Count = 1;
      Value = Lead;
    } else if ((Lead & 0xE0) == 0xC0) {
      Count = 2;
      Value = Lead & 0x1F;
    } else if ((Lead & 0xF0) == 0xE0) {
      Count = 3;
      Value = Lead & 0x0F;
    } else if ((Lead & 0xF8) == 0xF0) {
      *Error = "character at byte offset " + std::to_string(Index) + " lies outside what UCS-2 can hold";
      return false;
    } else {
      *Error = "malformed UTF-8 at byte offset " + std::to_string(Index);
      return false;
    }
    if (Count > Text.size() - Index) {
      *Error = "malformed UTF-8 at byte offset " + std::to_string(Index);
      return false;
    }
    for (size_t Next = 1; Next < Count; Next++) {
      unsigned char Continuation = static_cast<unsigned char>(Text[Index + Next]);
      if ((Continuation & 0xC0) != 0x80) {
        *Error = "malformed UTF-8 at byte offset " + std::to_string(Index);
        return false;
      }
      // For E2 82 AC the lead leaves 2, the next byte makes it 0x82, and the last makes it 0x20AC.
      Value = (Value << 6) | (Continuation & 0x3F);
    }
    // Overlong forms and encoded surrogates are not characters.
    if ((Count == 2 && Value < 0x80) || (Count == 3 && Value < 0x800) || (Value >= 0xD800 && Value <= 0xDFFF)) {
      *Error = "malformed UTF-8 at byte offset " + std::to_string(Index);
      return false;
    }
    Result.push_back(static_cast<char16_t>(Value));
    Index += Count;
  }
  *Out = std::move(Result);
  return true;
}

std::string Utf8FromUcs2(const std::u16string& Text) {
  std::string Out;
  for (char16_t Unit : Text) {
    // Each surrogate half is replaced on its own, so a pair comes out as two U+FFFD characters.
    char32_t Value = (Unit >= 0xD800 && Unit <= 0xDFFF) ? 0xFFFD : Unit;
    if (Value < 0x80) {
      Out.push_back(static_cast<char>(Value));
    } else if (Value < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (Value >> 6)));
      Out.push_back(static_cast<char>(0x80 | (Value & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xE0 | (Value >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((Value >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Value & 0x3F)));
    }
  }
  return Out;
}
