// Hexadecimal texts of bytes and numbers, and their inverse.
#include "host/common/hex_text.h"

#include <cstdio>

// Converts bytes and numbers to hexadecimal text and reads bytes back from such text.
// BytesOfHexText works in two passes: it first collects digit values through ValueOfHexDigit,
// skipping white space, and pairs them only once every character and the digit count have passed.
std::string HexOfBytes(const std::vector<uint8_t>& Bytes, bool LowerCase) {
  const char* Digits = LowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string Text;
  Text.reserve(2 * Bytes.size());
  for (uint8_t Byte : Bytes) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0xF];
  }
  return Text;
}

std::string HexNumber(uint64_t Value, bool LowerCase) {
  // "0x", at most 16 digits for 64 bits, and the terminating NUL.
  char Text[19];
  std::snprintf(Text, sizeof(Text), LowerCase ? "0x%llx" : "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

int ValueOfHexDigit(char Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  return -1;
}

namespace {

// "bad hexadecimal digit 'G' at character 3": a printable character is quoted, any other
// byte is described, so the message stays one line.
std::string BadDigitMessage(char Character, size_t Index) {
  unsigned char Shown = static_cast<unsigned char>(Character);
  std::string What = (Shown >= 0x20 && Shown < 0x7F) ? std::string("'") + Character + "'" : "a control or non-ASCII byte";
  return "bad hexadecimal digit " + What + " at character " + std::to_string(Index);
}

}  // namespace

bool BytesOfHexText(std::string_view Text, std::vector<uint8_t>* Bytes, std::string* Error) {
  std::vector<int> Digits;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    char Character = Text[Index];
    if (Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r') continue;
    int Value = ValueOfHexDigit(Character);
    if (Value < 0) {
      *Error = BadDigitMessage(Character, Index);
      return false;
    }
    Digits.push_back(Value);
  }
  if (Digits.size() % 2 != 0) {
    *Error = "odd number of hexadecimal digits (" + std::to_string(Digits.size()) + ")";
    return false;
  }
  Bytes->clear();
  for (size_t Index = 0; Index < Digits.size(); Index += 2) {
    Bytes->push_back(static_cast<uint8_t>(Digits[Index] * 16 + Digits[Index + 1]));
  }
  return true;
}

std::string SpacedHexOfBytes(const uint8_t* Bytes, size_t Count) {
  std::string Text;
  for (size_t Index = 0; Index < Count; Index++) {
    if (Index != 0) Text += ' ';
    Text += HexOfBytes({Bytes[Index]});
  }
  return Text;
}

bool BytesOfHexList(std::string_view Text, std::vector<uint8_t>* Bytes, std::string* Error) {
  auto Separator = [](char Character) {
    return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r' || Character == ',';
  };
  std::string Digits;
  size_t Index = 0;
  while (Index < Text.size()) {
    if (Separator(Text[Index])) {
      Index++;
      continue;
    }
    size_t End = Index;
    while (End < Text.size() && !Separator(Text[End])) End++;
    size_t Start = Index;
    bool Prefixed = End - Start >= 2 && Text[Start] == '0' && (Text[Start + 1] == 'x' || Text[Start + 1] == 'X');
    if (Prefixed) {
      Start += 2;
      if (Start == End) {
        *Error = "\"0x\" without digits at character " + std::to_string(Index);
        return false;
      }
      if (End - Start == 1) Digits += '0';
    }
    for (size_t At = Start; At < End; At++) {
      if (ValueOfHexDigit(Text[At]) < 0) {
        *Error = BadDigitMessage(Text[At], At);
        return false;
      }
      Digits += Text[At];
    }
    Index = End;
  }
  return BytesOfHexText(Digits, Bytes, Error);
}
