// Hexadecimal texts of bytes and numbers, and bytes read back from hexadecimal digits.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes as two hexadecimal digits each, upper case unless LowerCase: {0x0A, 0x1B} -> "0A1B".
std::string HexOfBytes(const std::vector<uint8_t>& Bytes, bool LowerCase = false);

// Bytes as two upper-case hexadecimal digits each, a blank between them: {0xD0, 0x07} ->
// "D0 07"; no bytes give "".
std::string SpacedHexOfBytes(const uint8_t* Bytes, size_t Count);

// A number in hexadecimal after "0x", without leading zeros, upper case unless
// LowerCase: 0x8664 -> "0x8664", 0 -> "0x0", 0x800000000000000E -> "0x800000000000000E".
std::string HexNumber(uint64_t Value, bool LowerCase = false);

// The value of a hexadecimal digit of either case, 0 to 15, or -1 for any other character.
int ValueOfHexDigit(char Character);

// Hexadecimal digits of either case, two a byte, into Bytes; blanks, tabs and line breaks
// between digits are skipped, so "0101 0600" and "01010600" give the same four bytes.
// No digits at all give no bytes. Returns false, Bytes unspecified, with one line in
// Error for any other character ("bad hexadecimal digit 'G' at character 3", or "a
// control or non-ASCII byte" in place of the quoted character) or an odd number of
// digits ("odd number of hexadecimal digits (3)").
bool BytesOfHexText(std::string_view Text, std::vector<uint8_t>* Bytes, std::string* Error);

// Hexadecimal bytes as the device path page reads its box: groups of digits separated by
// blanks, line breaks or commas, each group optionally led by "0x" (or "0X"), where a
// group of one digit after "0x" is one byte. "0x7F,0xFF,0x04,0x00", "0x7F 0xFF 0x4 0x0"
// and "7FFF0400" give the same four bytes. Digits still pair across groups otherwise, so
// "7 F" is one byte, 7F. Returns false, Bytes unspecified, with one line in Error for a
// character that is no digit ("bad hexadecimal digit 'G' at character 3"), a "0x" with no
// digits ("\"0x\" without digits at character 5") or an odd number of digits.
bool BytesOfHexList(std::string_view Text, std::vector<uint8_t>* Bytes, std::string* Error);
