// The parsing toolkit: parameter splitting and the text-to-number, byte, GUID, IPv4
// and IPv6 conversions every node parser is built from, and node allocation.
#pragma once
#include "base/print.h"
#include "devpath/core/node.h"
#include "platform/uefi.h"

// The longest text the whole-text conversions accept is PrintMaximumLength (1000000
// characters), the one text bound of the image, defined with the print engine.

// Splits the next comma-separated parameter off the writable NUL-terminated text at
// *Cursor (Cursor and *Cursor must not be NULL): overwrites the comma with NUL and moves
// the cursor behind it; at the text's end the cursor rests on its NUL. Blanks, quotes
// and parentheses are ordinary characters. Never returns NULL; once the text is used up
// every call returns empty text and leaves the cursor alone.
// "a,,b" -> "a", "", "b", "", "", ...
CHAR16* TakeParameter(CHAR16** Cursor);

// TRUE when Text is exactly Keyword: the whole text, case-sensitive. This is how
// every parser compares a parameter with its keywords ("Static", "MBR", "DEFAULT").
// Reads Text no further than its NUL or the first character that differs.
BOOLEAN TextIsKeyword(const CHAR16* Text, const CHAR16* Keyword);

// Hexadecimal when, after spaces (not tabs) and '0's, an 'x' or 'X' follows; else
// decimal, each read as HexTextToU64 / DecimalTextToU64 read it from the text's start.
// 0 for NULL text, text without digits or of more than 1000000 characters; MAX on
// overflow. "0x1F", " 0x1F", "000x1F", "31" -> 31; "\t0x1F", "x10", "-5" -> 0.
UINT64 TextToNumber(const CHAR16* Text);
// Stores TextToNumber(Text) through Value (nothing when Value is NULL).
void TextToNumber64(const CHAR16* Text, UINT64* Value);

// Skips blanks (space, tab) and zeros, then reads decimal digits; End is optional.
// EFI_INVALID_PARAMETER for NULL Text or Value or a text of more than 1000000
// characters (nothing written); EFI_UNSUPPORTED with MAX and *End at the overflowing
// digit on overflow; else EFI_SUCCESS with *End at the first non-digit.
// "123abc" -> 123, *End at 'a'; "" -> 0, EFI_SUCCESS; twenty '9's -> MAX at the last '9'.
EFI_STATUS DecimalTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value);
// As DecimalTextToU64 in base 16 with an optional 0x prefix ("1F" and "0x1F" are 31).
// An 'x' that does not follow a '0' gives 0 with EFI_SUCCESS and *End at the text's
// start (" x5"); "0x" alone gives 0 with *End behind the 'x'.
EFI_STATUS HexTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value);
// HexTextToU64 without a status: 0 for NULL or over-long text, MAX on overflow.
UINT64 HexTextValue(const CHAR16* Text);
// Value of one hexadecimal digit, 0-15 ('a'-'f' as 'A'-'F'). Callers pass only
// hexadecimal digits; any other character gives a meaningless value.
UINT64 HexDigitValue(CHAR16 Character);

// Characters of a wide text before its NUL, but at most Maximum (callers pass at least
// 1); 0 for NULL or empty text. Reads no character at or past Maximum (nor past the
// NUL) except within the aligned word of one it reads, so an unterminated or huge text
// is never measured to its end; the text may lie at an odd address.
// (u"abc", 2) -> 2; (u"abc", 10) -> 3.
UINTN WideLengthBounded(const CHAR16* Text, UINTN Maximum);

// Length of an 8-bit text: 0 for NULL, 1000001 for anything longer than 1000000 bytes
// (reading at most 1000001 bytes, except within the aligned word of one it reads).
UINTN NarrowLengthBounded(const CHAR8* Text);

// Converts the first Count characters (two per byte, high half first) into Bytes.
// EFI_INVALID_PARAMETER for NULL pointers, a count above 1000000 or an odd count;
// EFI_BUFFER_TOO_SMALL when Size < Count / 2; EFI_UNSUPPORTED, writing nothing, when any
// of the Count characters (a NUL included) is not a hexadecimal digit.
EFI_STATUS HexTextToBytes(const CHAR16* Text, UINTN Count, UINT8* Bytes, UINTN Size);

// 8-4-4-4-12 text to an EFI_GUID: Data1-Data3 as numbers, Data4 as 8 bytes in text
// order; characters behind the 36th are not looked at. EFI_INVALID_PARAMETER for NULL
// pointers, EFI_UNSUPPORTED for any other text; *Guid is written only on success.
// "E0C14753-F9BE-11D2-9A0C-0090273FC14D" -> bytes 53 47 C1 E0 BE F9 D2 11 9A 0C ...
EFI_STATUS TextToGuid(const CHAR16* Text, EFI_GUID* Guid);
// Four dotted decimal numbers of at most 255, each beginning with a digit, then any
// number of "/prefix" lengths of at most 32 (checked, not returned); any other character
// ends the address. EFI_INVALID_PARAMETER for NULL pointers, EFI_UNSUPPORTED for
// malformed text; Address (4 bytes) is written only on success.
// "10.0.0.1/24" -> 0A 00 00 01; "1.2.3.4x" -> 01 02 03 04; "1.2.3" -> EFI_UNSUPPORTED.
EFI_STATUS TextToIpv4(const CHAR16* Text, UINT8* Address);
// Groups of at most 4 characters (high byte first), at most one "::" standing for at
// least one zero group, an optional "/prefix" of at most 128 (checked, not returned);
// a character that fits nowhere ends the address, so a dotted tail is not read as IPv4.
// EFI_INVALID_PARAMETER for NULL pointers, EFI_UNSUPPORTED for malformed text; Address
// (16 bytes) is written only on success.
// "fe80::1" -> FE 80 00 .. 00 01; "::ffff:1.2.3.4" -> twelve 00, FF FF 00 01.
EFI_STATUS TextToIpv6(const CHAR16* Text, UINT8* Address);

// A zeroed node of Length bytes with its header filled in; NULL for a length below 4 or
// exhausted pool. The caller owns the node and releases it with FreePool.
EFI_DEVICE_PATH_PROTOCOL* NewPathNode(UINT8 Type, UINT8 SubType, UINT16 Length);

// NewPathNode for a length computed in full width: NULL, without allocating, when the
// length does not fit the 16-bit Length field, so no parser ever allocates a node
// shorter than what it would write.
EFI_DEVICE_PATH_PROTOCOL* NewPathNodeOfLength(UINT8 Type, UINT8 SubType, UINTN Length);
