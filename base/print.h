// The formatted-print engine: 8-bit or 16-bit formats into 8-bit or 16-bit output,
// bounded or counting only, with the GUID (%g), time (%t) and status (%r) conversions.
#pragma once
#include <stdarg.h>

#include "platform/uefi.h"

// Mode bits a caller passes. At every format character the flags word is cut back to
// these three, so any other bit a caller sets has no effect.
#define PrintOutputWide 0x40u    // output characters are 16 bits (else 8)
#define PrintFormatWide 0x100u   // format characters are 16 bits (else 8)
#define PrintCountOnly 0x2000u   // write nothing; return the length the output would have

// Directive flags, set while one directive is read.
#define PrintLeftJustify 0x1u
#define PrintPlusSign 0x2u
#define PrintBlankSign 0x4u
#define PrintCommaGroups 0x8u
#define PrintLong 0x10u
#define PrintZeroPad 0x20u
#define PrintHex 0x80u
#define PrintWidthGiven 0x200u
#define PrintWideArgument 0x400u
#define PrintPrecisionGiven 0x800u
#define PrintReversedDigits 0x1000u
#define PrintUnsigned 0x4000u

// The largest buffer size and format length the engine accepts, in characters, and the
// longest text the toolkit's whole-text conversions read.
#define PrintMaximumLength 1000000u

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

// Formats into Buffer, Size characters of the output width (room for the terminator
// included), or only counts with PrintCountOnly. Returns the characters produced,
// terminator excluded. Refuses (returns 0, writes nothing) a NULL format, a size above
// 1000000, a format longer than 1000000 characters, and when not counting a NULL
// buffer or a size of 0. Output that does not fit is cut at Size - 1 characters and
// still terminated; the result then counts only what was written. Counting ignores
// Buffer, writes nothing and is not limited by Size; a count too large for UINTN
// (only reachable with absurd "*" widths) saturates at the largest UINTN.
// 16-bit formats and texts are read a byte at a time, so they may sit at odd addresses.
// Example: mode 0, size 16, "%-4d|%04X|%a", 7, 0xAB, "ok" -> "7   |00AB|ok", result 12.
UINTN FormatEngine(void* Buffer, UINTN Size, UINTN Flags, const void* Format, va_list Arguments);

// FormatEngine with the arguments inline.
UINTN FormatInto(void* Buffer, UINTN Size, UINTN Flags, const void* Format, ...);

// A 16-bit format into 16-bit output of SizeBytes bytes (an odd last byte is unused).
// Example: 22 bytes, u"%c%c%c%04X", 0x50, 0x4E, 0x50, 0xA03 -> u"PNP0A03".
UINTN WideFormatInto(CHAR16* Buffer, UINTN SizeBytes, const CHAR16* Format, ...);

// Writes Character Count times, Step (1 or 2) bytes each, stopping at End. With Step 1
// only the low byte is written; with Step 2 the low byte, then the high byte. A
// character is written only when all its bytes fit before End, so nothing lands at or
// past End; a count of 0 or less, or a Step other than 1 or 2, writes nothing.
// Returns the position after the last character written.
UINT8* FillRepeated(UINT8* Position, UINT8* End, INTN Count, CHAR16 Character, UINTN Step);

// Characters of a wide text before its NUL, but at most Maximum (callers pass at least
// 1); 0 for NULL or empty text. Reads at most Maximum characters, so an unterminated or
// huge text is never measured to its end.
UINTN WideLengthBounded(const CHAR16* Text, UINTN Maximum);

// Length of an 8-bit text: 0 for NULL, 1000001 for anything longer than 1000000 bytes
// (reading at most 1000001 bytes).
UINTN NarrowLengthBounded(const CHAR8* Text);
