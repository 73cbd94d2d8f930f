// The parsing toolkit: parameter splitting and the text-to-number, byte, GUID, IPv4
// and IPv6 conversions every node parser is built from, and node allocation.
#pragma once
#include "base/print.h"
#include "devpath/core/node.h"
#include "platform/uefi.h"

// The longest text the whole-text conversions accept, in characters.
#define TextMaximumLength 1000000u

// Splits the next comma-separated parameter off the text at *Cursor: overwrites the
// comma with NUL and moves the cursor behind it. Never returns NULL; once the text is
// used up every call returns empty text. "a,,b" -> "a", "", "b", "", "", ...
CHAR16* TakeParameter(CHAR16** Cursor);

// Hexadecimal when, after spaces and '0's, an 'x' or 'X' follows; else decimal.
// 0 for text without digits or of more than 1000000 characters, MAX on overflow.
UINT64 TextToNumber(const CHAR16* Text);
void TextToNumber64(const CHAR16* Text, UINT64* Value);

// Skips blanks and zeros, then reads decimal digits. EFI_INVALID_PARAMETER for NULL
// pointers or an over-long text (nothing written); EFI_UNSUPPORTED with MAX and *End at
// the overflowing digit on overflow; else EFI_SUCCESS with *End at the first non-digit.
EFI_STATUS DecimalTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value);
// As DecimalTextToU64 in base 16 with an optional 0x prefix ("1F" and "0x1F" are 31).
EFI_STATUS HexTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value);
// HexTextToU64 without a status: 0 for NULL or over-long text, MAX on overflow.
UINT64 HexTextValue(const CHAR16* Text);
// Value of one hexadecimal digit (callers pass only hexadecimal digits).
UINT64 HexDigitValue(CHAR16 Character);

// WideLengthBounded, the bounded wide-text length, belongs to the toolkit too; it is
// defined in base/print.h because the print engine measures its formats with it.

// Converts the first Count characters (two per byte, high half first) into Bytes.
// EFI_INVALID_PARAMETER for NULL pointers, a count above 1000000 or an odd count;
// EFI_BUFFER_TOO_SMALL when Size < Count / 2; EFI_UNSUPPORTED, writing nothing, when any
// of the Count characters (a NUL included) is not a hexadecimal digit.
EFI_STATUS HexTextToBytes(const CHAR16* Text, UINTN Count, UINT8* Bytes, UINTN Size);

// 8-4-4-4-12 text to an EFI_GUID; *Guid is written only on success.
EFI_STATUS TextToGuid(const CHAR16* Text, EFI_GUID* Guid);
// Dotted IPv4 text, optional "/prefix"; *Address (4 bytes) written only on success.
EFI_STATUS TextToIpv4(const CHAR16* Text, UINT8* Address);
// IPv6 text with at most one "::", optional "/prefix"; *Address (16 bytes) written only
// on success.
EFI_STATUS TextToIpv6(const CHAR16* Text, UINT8* Address);

// A zeroed node of Length bytes with its header filled in; NULL for a length below 4 or
// exhausted pool. The caller owns the node and releases it with FreePool.
EFI_DEVICE_PATH_PROTOCOL* NewPathNode(UINT8 Type, UINT8 SubType, UINT16 Length);

// NewPathNode for a length computed in full width: NULL, without allocating, when the
// length does not fit the 16-bit Length field, so no parser ever allocates a node
// shorter than what it would write.
EFI_DEVICE_PATH_PROTOCOL* NewPathNodeOfLength(UINT8 Type, UINT8 SubType, UINTN Length);
