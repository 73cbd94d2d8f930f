// The simulated firmware's variable store: UEFI variables keyed by name and vendor GUID,
// plus the GUID, hexadecimal and name texts the host code shares.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uefi.h"

bool SameGuid(const EFI_GUID& First, const EFI_GUID& Second);

// "92daaf2f-c02b-455b-b2ec-f5a3594f4aea": 8-4-4-4-12 lower-case hexadecimal, Data1 to
// Data3 as numbers and then the eight Data4 bytes in order.
std::string GuidText(const EFI_GUID& Guid);

// The inverse of GuidText for exactly 36 characters in that layout. Upper-case digits
// are accepted only with AllowUpperCase; anything else (wrong length, a dash out of place,
// a non-hexadecimal character) gives nullopt.
std::optional<EFI_GUID> GuidFromText(std::string_view Text, bool AllowUpperCase);

// Bytes as two hexadecimal digits each, upper case unless LowerCase: "0A1B".
std::string HexOfBytes(const std::vector<UINT8>& Bytes, bool LowerCase = false);

// A number in hexadecimal after "0x", without leading zeros, upper case unless
// LowerCase: 0x8664 -> "0x8664", 0 -> "0x0", 0x800000000000000E -> "0x800000000000000E".
std::string HexNumber(UINT64 Value, bool LowerCase = false);

// Text for a one-line message: control characters (a newline in a file name, say) as
// \xNN, everything else as it is.
std::string EscapeControlCharacters(std::string_view Text);

// Text as a JSON string, quotes included: the quote and backslash escaped, control
// characters as \u00NN, everything else (UTF-8 included) as it is.
std::string JsonString(std::string_view Text);

// A variable name for a message, in double quotes: printable ASCII as it is, everything
// else (and the quote and backslash) as \uXXXX, so no name can break a one-line message.
std::string QuotedName(std::u16string_view Name);

struct VariableKey {
  std::u16string Name;
  EFI_GUID Guid;
};
bool operator<(const VariableKey& First, const VariableKey& Second);
bool operator==(const VariableKey& First, const VariableKey& Second);

struct StoredVariable {
  UINT32 Attributes = 0;
  std::vector<UINT8> Data;
};
bool operator==(const StoredVariable& First, const StoredVariable& Second);

// Ordered so that listings, saves and comparisons are deterministic.
using VariableStore = std::map<VariableKey, StoredVariable>;
