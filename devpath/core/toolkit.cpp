// PLACEHOLDER: temporary stand-ins until the toolkit is written; every one is replaced.
#include "devpath/core/toolkit.h"
CHAR16* TakeParameter(CHAR16** Cursor) { return *Cursor; }
UINT64 TextToNumber(const CHAR16*) { return 0; }
void TextToNumber64(const CHAR16*, UINT64* Value) { *Value = 0; }
EFI_STATUS DecimalTextToU64(const CHAR16*, const CHAR16**, UINT64*) { return EFI_UNSUPPORTED; }
EFI_STATUS HexTextToU64(const CHAR16*, const CHAR16**, UINT64*) { return EFI_UNSUPPORTED; }
UINT64 HexTextValue(const CHAR16*) { return 0; }
UINT64 HexDigitValue(CHAR16) { return 0; }
EFI_STATUS HexTextToBytes(const CHAR16*, UINTN, UINT8*, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS TextToGuid(const CHAR16*, EFI_GUID*) { return EFI_UNSUPPORTED; }
EFI_STATUS TextToIpv4(const CHAR16*, UINT8*) { return EFI_UNSUPPORTED; }
EFI_STATUS TextToIpv6(const CHAR16*, UINT8*) { return EFI_UNSUPPORTED; }
EFI_DEVICE_PATH_PROTOCOL* NewPathNode(UINT8, UINT8, UINT16) { return NULL; }
EFI_DEVICE_PATH_PROTOCOL* NewPathNodeOfLength(UINT8, UINT8, UINTN) { return NULL; }
