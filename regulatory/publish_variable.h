// Publishing one UEFI variable: written only when its stored content differs, then locked.
#pragma once
#include "platform/uefi.h"

// Attributes every published variable is written with: non-volatile, boot-service and
// runtime access (7).
#define PublishedVariableAttributes \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// Puts Size bytes of Data (Size at least 1; Data is never changed) in place as the
// variable Name under VendorGuid, then asks the variable-lock protocol to make it
// read-only. Name and VendorGuid are passed unchanged to every firmware call.
//
// The stored content counts as unchanged only when it is exactly Size bytes long and
// every byte equals Data; anything else (missing, shorter, empty, longer, or other bytes)
// is rewritten with SetVariable (attributes 7) before the lock. A stored variable longer
// than Size is recognised by GetVariable's EFI_BUFFER_TOO_SMALL, so no larger buffer is
// needed. The stored attributes are never read.
//
// Returns the status of RequestToLock when every step ran; otherwise the first failure:
// EFI_OUT_OF_RESOURCES without pool for the scratch buffer, a GetVariable error other than
// EFI_NOT_FOUND and EFI_BUFFER_TOO_SMALL, a SetVariable error (not locked), or the
// LocateProtocol status when the lock protocol is missing, or EFI_NOT_FOUND when it
// answers without an error but with no interface (a needed write has then already
// happened). Nothing is rolled back. The scratch buffer is released on every path.
EFI_STATUS PublishVariable(UINTN Size, const CHAR16* Name, const EFI_GUID* VendorGuid, const void* Data);
