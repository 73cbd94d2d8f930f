// The one JSON writer of the tools: nlohmann's ordered_json, whose members keep the
// order they are added in, printed one way.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

using JsonValue = nlohmann::ordered_json;

// Value as text: two-blank indents and a final line break. A string that is not valid
// UTF-8 has each bad byte as U+FFFD, so the output is always JSON.
std::string JsonText(const JsonValue& Value);

// A status as {"value": 9223372036854775822, "hex": "0x800000000000000E", "text": "Not
// Found"}: the number for readers that keep 64 bits, and beside it the same as a hex
// string for readers (JavaScript's) whose numbers lose precision above 2^53.
JsonValue StatusJson(uint64_t Status);
