// The escapers for messages and output.
#include "host/common/message_text.h"

#include <cstdio>

#include "host/common/utf8_text.h"

namespace {

// The length in bytes of the control character Text holds at Index, or 0: a C0 control or
// DEL (one byte), or a C1 control U+0080..U+009F in UTF-8 (C2 80..C2 9F, two bytes), which
// a terminal may read as an escape such as CSI just as it reads ESC [.
size_t ControlCharacterLength(std::string_view Text, size_t Index) {
  const unsigned char Byte = static_cast<unsigned char>(Text[Index]);
  if (Byte < 0x20 || Byte == 0x7F) return 1;
  if (Byte == 0xC2 && Index + 1 < Text.size()) {
    const unsigned char Next = static_cast<unsigned char>(Text[Index + 1]);
    if (Next >= 0x80 && Next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view Text) {
  std::string Escaped;
  for (size_t Index = 0; Index < Text.size();) {
    const size_t Length = ControlCharacterLength(Text, Index);
    if (Length == 0) {
      Escaped += Text[Index++];
      continue;
    }
    for (size_t End = Index + Length; Index < End; Index++) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\x%02x", static_cast<unsigned char>(Text[Index]));
      Escaped += Escape;
    }
  }
  return Escaped;
}

std::string QuotedVariableName(std::u16string_view Name) {
  std::string Text = "\"";
  for (char16_t Unit : Name) {
    if (Unit >= 0x20 && Unit < 0x7F && Unit != u'"' && Unit != u'\\') {
      Text += static_cast<char>(Unit);
    } else {
      char Escape[8];
      // A 16-bit unit needs at most four digits, so the escape is six characters plus the NUL.
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", static_cast<unsigned>(Unit));
      Text += Escape;
    }
  }
  return Text + "\"";
}

std::string EscapeToPrintableAscii(std::string_view Text) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Shown;
  for (char Character : Text) {
    const unsigned char Byte = static_cast<unsigned char>(Character);
    // The backslash is escaped too, so a \x in the result always starts an escape and never stands
    // for those characters in the input.
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '\\') {
      Shown.push_back(Character);
    } else {
      Shown += "\\x";
      Shown.push_back(Digits[Byte >> 4]);
      Shown.push_back(Digits[Byte & 0xF]);
    }
  }
  return Shown;
}

std::string MaskControlCharacters(std::string_view Text, size_t Shown) {
  if (Text.empty()) return "\"\"";
  std::string Masked;
  size_t Index = 0;
  for (size_t Count = 0; Index < Text.size() && Count < Shown; Count++) {
    const size_t Length = ControlCharacterLength(Text, Index);
    Masked += Length != 0 ? std::string_view("?") : Text.substr(Index, 1);
    Index += Length != 0 ? Length : 1;
  }
  if (Index < Text.size()) Masked += "...";
  return Masked;
}

std::string TerminalText(std::u16string_view Text) {
  std::u16string Safe(Text);
  for (char16_t& Unit : Safe) {
    // Masking has to come before the conversion: in UTF-8 the values 0x80 to 0x9F also occur as
    // continuation bytes of ordinary characters.
    if (Unit < 0x20 || (Unit >= 0x7F && Unit < 0xA0)) Unit = u'?';
  }
  return Utf8FromUcs2(Safe);
}
