// GUID comparison and GUID text.
#include "host/common/guid_text.h"

#include <cstdio>
#include <cstring>

#include "host/common/hex_text.h"

// Compares GUIDs as raw bytes and converts them to and from 36-character text. Writing prints
// Data1 to Data3 as numbers; reading gathers 16 bytes in text order and builds those fields by
// shifts, so GuidFromText undoes GuidText whatever the byte order in memory.
bool SameGuid(const EFI_GUID& First, const EFI_GUID& Second) {
  return std::memcmp(&First, &Second, sizeof(EFI_GUID)) == 0;
}

std::string GuidText(const EFI_GUID& Guid) {
  // 32 digits, 4 dashes and the terminating NUL.
  char Text[37];
  std::snprintf(Text, sizeof(Text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
                Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::optional<EFI_GUID> GuidFromText(std::string_view Text, bool AllowUpperCase) {
  if (Text.size() != 36) {
    return std::nullopt;
  }
  auto Digit = [AllowUpperCase](char Character) {
    // ValueOfHexDigit takes both cases, so upper case has to be turned away before it is asked.
    return !AllowUpperCase && Character >= 'A' && Character <= 'F' ? -1 : ValueOfHexDigit(Character);
  };
  UINT8 Bytes[16];
  size_t Count = 0;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    bool DashPosition = Index == 8 || Index == 13 || Index == 18 || Index == 23;
    if (DashPosition) {
      if (Text[Index] != '-') {
        return std::nullopt;
      }
      continue;
    }
    int High = Digit(Text[Index]);
    int Low = Index + 1 < Text.size() ? Digit(Text[Index + 1]) : -1;
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    Bytes[Count++] = static_cast<UINT8>(High * 16 + Low);
    // Steps over the low digit; each group has an even number of digits, so a pair never spans a
    // dash.
    Index++;
  }
  EFI_GUID Guid{};
  Guid.Data1 = static_cast<UINT32>(Bytes[0]) << 24 | static_cast<UINT32>(Bytes[1]) << 16 |
               static_cast<UINT32>(Bytes[2]) << 8 | Bytes[3];
  Guid.Data2 = static_cast<UINT16>(Bytes[4] << 8 | Bytes[5]);
  Guid.Data3 = static_cast<UINT16>(Bytes[6] << 8 | Bytes[7]);
  std::memcpy(Guid.Data4, Bytes + 8, 8);
  return Guid;
}
