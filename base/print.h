// The formatted-print engine: 8-bit or 16-bit formats into 8-bit or 16-bit output,
// bounded or counting only, with the GUID (%g), time (%t) and status (%r) conversions.
#pragma once
#include <stdarg.h>

#include "base/print_status.h"
#include "platform/uefi.h"

// The mode bits a caller passes. The engine reads only these three; any other bit a
// caller sets has no effect.
#define PrintOutputWide 0x40u    // output characters are 16 bits (else 8)
#define PrintFormatWide 0x100u   // format characters are 16 bits (else 8)
#define PrintCountOnly 0x2000u   // write nothing; return the length the output would have

// The largest buffer size and format length the engine accepts, in characters, and the
// longest text the toolkit's whole-text conversions read.
#define PrintMaximumLength 1000000u

// Formats into Buffer, Size characters of the output width (room for the terminator
// included), or only counts with PrintCountOnly. Returns the characters produced,
// terminator excluded. Refuses (returns 0, writes nothing) a NULL format, a size above
// 1000000, a format longer than 1000000 characters, and when not counting a NULL
// buffer or a size of 0. Output that does not fit is cut at Size - 1 characters and
// still terminated; the result then counts only what was written. Counting ignores
// Buffer, writes nothing and is not limited by Size; a count too large for UINTN
// (only reachable with absurd "*" widths) saturates at the largest UINTN.
// Formats and texts may sit at any address, 16-bit ones at odd addresses too (texts
// inside device path nodes are unaligned).
// Example: mode 0, size 16, "%-4d|%04X|%a", 7, 0xAB, "ok" -> "7   |00AB|ok", result 12.
UINTN FormatEngine(void* Buffer, UINTN Size, UINTN Flags, const void* Format, va_list Arguments);

// FormatEngine with the arguments inline.
UINTN FormatInto(void* Buffer, UINTN Size, UINTN Flags, const void* Format, ...);

// A 16-bit format into 16-bit output of SizeBytes bytes (an odd last byte is unused).
// Example: 22 bytes, u"%c%c%c%04X", 0x50, 0x4E, 0x50, 0xA03 -> u"PNP0A03".
UINTN WideFormatInto(CHAR16* Buffer, UINTN SizeBytes, const CHAR16* Format, ...);
