// UTF-8 (what a terminal, the command line and efivarfs file names speak) to UCS-2
// (what device path text and variable names are) and back, by one strict rule.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Why a UTF-8 text has no UCS-2 form.
struct Utf8Problem {
  enum class Kind {
    Malformed,   // not UTF-8: a bad lead or continuation byte, a sequence cut short, an
                 // overlong form, an encoded surrogate (ED A0..BF) or a value past U+10FFFF
    BeyondUcs2,  // valid UTF-8 for a character past U+FFFF, which UCS-2 cannot hold
  };
  Kind What = Kind::Malformed;
  size_t Offset = 0;        // byte offset of the sequence's first byte
  char32_t Character = 0;   // the character, for BeyondUcs2
};

// Strict UTF-8 to UCS-2. Returns false, Out untouched, with the first problem in Problem.
// "Caf\xC3\xA9" -> u"Caf\u00E9"; "\xF0\x9F\x98\x80" -> BeyondUcs2 U+1F600 at offset 0;
// "\xED\xA0\x80" (an encoded surrogate) -> Malformed at offset 0.
bool DecodeUtf8(std::string_view Text, std::u16string* Out, Utf8Problem* Problem);

// DecodeUtf8 with its problem as a one-line message naming the byte offset: "malformed
// UTF-8 at byte offset 3" or "character at byte offset 3 lies outside what UCS-2 can hold".
bool Ucs2FromUtf8(std::string_view Text, std::u16string* Out, std::string* Error);

// UCS-2 to UTF-8. A unit in the surrogate range is no character of its own and becomes
// U+FFFD, so the output is always valid UTF-8.
std::string Utf8FromUcs2(std::u16string_view Text);
