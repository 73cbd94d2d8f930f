// Conversions tests need between host strings, wide image text and byte strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/uefi.h"

// ASCII/Latin-1 text to UCS-2 and back (each character is one code unit).
std::u16string Wide(const std::string& Text);
std::string Narrow(const std::u16string& Text);
std::string Narrow(const CHAR16* Text);

// "0A0b" -> {0x0A, 0x0B}; blanks between digits are skipped, so fields can stand apart
// ("0101 0600" -> {0x01, 0x01, 0x06, 0x00}). Throws std::invalid_argument on an odd
// count of digits or a non-digit: BytesOfHexText (host/common) for fixtures written in
// the test, where a typo should stop the test rather than be handled.
std::vector<uint8_t> BytesFromHex(const std::string& Text);
// {0x0A, 0x0B} -> "0A0B": HexOfBytes (host/common) of a vector or of any object's bytes.
std::string HexFromBytes(const std::vector<uint8_t>& Bytes);
std::string HexFromBytes(const void* Bytes, size_t Count);

// Text read as JSON by the JSON library, for comparing a tool's output with an expected
// document written in the test: members in order, so a reordered object differs too. Not
// JSON at all gives a discarded value, which equals no document.
nlohmann::ordered_json ParsedJson(const std::string& Text);
