// GUID text and ordering for the simulated variable store, and the shared hexadecimal and name texts.
#include "host/firmware/variable_store.h"

#include <cstdio>
#include <cstring>

bool SameGuid(const EFI_GUID& First, const EFI_GUID& Second) {
  return std::memcmp(&First, &Second, sizeof(EFI_GUID)) == 0;
}

std::string GuidText(const EFI_GUID& Guid) {
  char Text[37];
  std::snprintf(Text, sizeof(Text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
                Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

namespace {

int HexDigitValue(char Character, bool AllowUpperCase) {
  if (Character >= '0' && Character <= '9') {
    return Character - '0';
  }
  if (Character >= 'a' && Character <= 'f') {
    return Character - 'a' + 10;
  }
  if (AllowUpperCase && Character >= 'A' && Character <= 'F') {
    return Character - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::optional<EFI_GUID> GuidFromText(std::string_view Text, bool AllowUpperCase) {
  if (Text.size() != 36) {
    return std::nullopt;
  }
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
    int High = HexDigitValue(Text[Index], AllowUpperCase);
    int Low = Index + 1 < Text.size() ? HexDigitValue(Text[Index + 1], AllowUpperCase) : -1;
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    Bytes[Count++] = static_cast<UINT8>(High * 16 + Low);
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

bool operator<(const VariableKey& First, const VariableKey& Second) {
  if (First.Name != Second.Name) {
    return First.Name < Second.Name;
  }
  return std::memcmp(&First.Guid, &Second.Guid, sizeof(EFI_GUID)) < 0;
}

bool operator==(const VariableKey& First, const VariableKey& Second) {
  return First.Name == Second.Name && SameGuid(First.Guid, Second.Guid);
}

bool operator==(const StoredVariable& First, const StoredVariable& Second) {
  return First.Attributes == Second.Attributes && First.Data == Second.Data;
}

std::string HexOfBytes(const std::vector<UINT8>& Bytes, bool LowerCase) {
  const char* Digits = LowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string Text;
  Text.reserve(2 * Bytes.size());
  for (UINT8 Byte : Bytes) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0xF];
  }
  return Text;
}

std::string HexNumber(UINT64 Value, bool LowerCase) {
  char Text[19];
  std::snprintf(Text, sizeof(Text), LowerCase ? "0x%llx" : "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string JsonString(std::string_view Text) {
  std::string Quoted = "\"";
  for (char Character : Text) {
    unsigned char Byte = static_cast<unsigned char>(Character);
    if (Character == '"' || Character == '\\') {
      Quoted += '\\';
      Quoted += Character;
    } else if (Byte < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", Byte);
      Quoted += Escape;
    } else {
      Quoted += Character;
    }
  }
  return Quoted + "\"";
}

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

std::string QuotedName(std::u16string_view Name) {
  std::string Text = "\"";
  for (char16_t Unit : Name) {
    if (Unit >= 0x20 && Unit < 0x7F && Unit != u'"' && Unit != u'\\') {
      Text += static_cast<char>(Unit);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", static_cast<unsigned>(Unit));
      Text += Escape;
    }
  }
  return Text + "\"";
}
