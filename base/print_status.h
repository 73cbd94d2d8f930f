// The status texts of the print engine's "%r": which statuses have one, and the table.
#pragma once
#include "platform/uefi.h"

// The statuses with a text of their own: success, the warnings with codes 1 to
// StatusWarningCount and the errors with codes 1 to StatusErrorCount.
#define StatusWarningCount 5
#define StatusErrorCount 33

// The 39 status texts: entry 0 for success, entries 1-5 for the warnings with those
// codes, entry 5 + code for the errors with codes 1-33.
#define StatusTextCount (1 + StatusWarningCount + StatusErrorCount)
extern const CHAR8* const StatusTextTable[StatusTextCount];

// The status whose text is StatusTextTable[Entry], for Entry below StatusTextCount:
// 0 -> EFI_SUCCESS, 4 -> the warning with code 4, 19 -> EFI_NOT_FOUND (error 14).
inline EFI_STATUS StatusOfTextEntry(UINTN Entry) {
  return Entry <= StatusWarningCount ? Entry : EFI_ENCODE_ERROR(Entry - StatusWarningCount);
}
