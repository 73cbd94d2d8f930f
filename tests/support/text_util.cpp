// Conversions between host strings, wide image text and byte strings.
#include "tests/support/text_util.h"

#include <stdexcept>

std::u16string Wide(const std::string& Text) {
  std::u16string Result;
  for (unsigned char Character : Text) {
    Result.push_back(Character);
  }
  return Result;
}

std::string Narrow(const std::u16string& Text) {
  std::string Result;
  for (char16_t Character : Text) {
    Result.push_back(Character < 0x100 ? static_cast<char>(Character) : '?');
  }
  return Result;
}

std::string Narrow(const CHAR16* Text) { return Text == nullptr ? std::string() : Narrow(std::u16string(Text)); }

std::vector<uint8_t> BytesFromHex(const std::string& Text) {
  std::string Hex;
  for (char Character : Text) {
    if (Character != ' ') Hex += Character;
  }
  if (Hex.size() % 2 != 0) {
    throw std::invalid_argument("odd number of hexadecimal digits: " + Text);
  }
  std::vector<uint8_t> Bytes;
  for (size_t Index = 0; Index < Hex.size(); Index += 2) {
    size_t Used = 0;
    std::string Pair = Hex.substr(Index, 2);
    unsigned long Value = std::stoul(Pair, &Used, 16);
    if (Used != 2) {
      throw std::invalid_argument("not a hexadecimal byte: " + Pair);
    }
    Bytes.push_back(static_cast<uint8_t>(Value));
  }
  return Bytes;
}

std::string HexFromBytes(const void* Bytes, size_t Count) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Hex;
  const uint8_t* Data = static_cast<const uint8_t*>(Bytes);
  for (size_t Index = 0; Index < Count; Index++) {
    Hex.push_back(Digits[Data[Index] >> 4]);
    Hex.push_back(Digits[Data[Index] & 0xF]);
  }
  return Hex;
}

std::string HexFromBytes(const std::vector<uint8_t>& Bytes) { return HexFromBytes(Bytes.data(), Bytes.size()); }
