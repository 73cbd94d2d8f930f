// Conversions between host strings, wide image text and byte strings.
#include "tests/support/text_util.h"

#include <stdexcept>

#include "host/common/hex_text.h"

// Converts between byte strings, 16-bit text and hex, one character to one unit. Going through
// unsigned char matters where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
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
    // Units from 0x100 up do not fit a byte and turn into "?", so such text does not survive a
    // round trip.
    Result.push_back(Character < 0x100 ? static_cast<char>(Character) : '?');
  }
  return Result;
}

// A null pointer gives an empty string; other text must end in a NUL.
std::string Narrow(const CHAR16* Text) { return Text == nullptr ? std::string() : Narrow(std::u16string(Text)); }

std::vector<uint8_t> BytesFromHex(const std::string& Text) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  if (!BytesOfHexText(Text, &Bytes, &Error)) {
    throw std::invalid_argument(Error + ": " + Text);
  }
  return Bytes;
}

std::string HexFromBytes(const void* Bytes, size_t Count) {
  const uint8_t* Data = static_cast<const uint8_t*>(Bytes);
  return HexOfBytes(std::vector<uint8_t>(Data, Data + Count));
}

std::string HexFromBytes(const std::vector<uint8_t>& Bytes) { return HexOfBytes(Bytes); }

nlohmann::ordered_json ParsedJson(const std::string& Text) {
  return nlohmann::ordered_json::parse(Text, nullptr, /*allow_exceptions=*/false);
}
