// GUIDs compared and as the lower-case text of efivarfs file names and the call log.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/uefi.h"

bool SameGuid(const EFI_GUID& First, const EFI_GUID& Second);

// "92daaf2f-c02b-455b-b2ec-f5a3594f4aea": 8-4-4-4-12 lower-case hexadecimal, Data1 to
// Data3 as numbers and then the eight Data4 bytes in order.
std::string GuidText(const EFI_GUID& Guid);

// The inverse of GuidText for exactly 36 characters in that layout. Upper-case digits
// are accepted only with AllowUpperCase; anything else (wrong length, a dash out of place,
// a non-hexadecimal character) gives nullopt.
std::optional<EFI_GUID> GuidFromText(std::string_view Text, bool AllowUpperCase);
