// The escapers for messages and output.
#include "host/common/message_text.h"

#include <cstdio>

#include "host/common/utf8_text.h"

// Builds a displayable copy of a text one unit at a time, each function replacing or escaping the
// units its kind of output cannot carry. The functions share no state and leave their input alone;
// TerminalText alone also changes the encoding, handing its masked copy to Utf8FromUcs2.
std::string EscapeControlCharacters(std::string_view Text) {
  std::string Escaped;
  for (char Character : Text) {
    const unsigned char Byte = static_cast<unsigned char>(Character);
    if (Byte < 0x20 || Byte == 0x7F) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\x%02x", Byte);
      Escaped += Escape;
    } else {
      Escaped += Character;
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
  for (size_t Index = 0; Index < Text.size() && Index < Shown; Index++) {
    const unsigned char Byte = static_cast<unsigned char>(Text[Index]);
    Masked += (Byte < 0x20 || Byte == 0x7F) ? '?' : Text[Index];
  }
  // Shown counts bytes, so the cut can fall inside a UTF-8 sequence; a text of exactly Shown bytes
  // gets no dots.
  if (Text.size() > Shown) Masked += "...";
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

std::string JsonString(std::string_view Text) {
  std::string Quoted = "\"";
  for (char Character : Text) {
    const unsigned char Byte = static_cast<unsigned char>(Character);
    if (Character == '"' || Character == '\\') {
      Quoted += '\\';
      Quoted += Character;
    } else if (Byte < 0x20) {
      // Only values below 0x20 get here; 0x7F passes unchanged, as JSON permits.
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", Byte);
      Quoted += Escape;
    } else {
      Quoted += Character;
    }
  }
  return Quoted + "\"";
}
