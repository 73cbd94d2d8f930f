// PathTextBuffer, the growing wide text every node formatter appends to, and the one
// routine through which they append.
#pragma once
#include "devpath/core/node.h"
#include "platform/uefi.h"

// The text so far. An empty buffer has all its fields zero. Whenever Text is not NULL,
// CapacityBytes >= 2 * TextLength + 2 and Text[TextLength] is NUL. The owner releases
// the final Text with FreePool, and reads Incomplete to learn whether the text is whole:
// formatters do not look at what their appends return, so a refused append leaves its
// mark here instead.
struct PathTextBuffer {
  CHAR16* Text;          // pool, NUL-terminated; NULL while nothing was appended
  UINT64 TextLength;     // characters in Text, terminator not counted
  UINT64 CapacityBytes;  // bytes allocated for Text
  BOOLEAN Incomplete;    // TRUE once a piece of the text was left out; never cleared
};

// Formats a wide format with its arguments (FormatEngine's directives) onto the end of
// the buffer. Finds the text's length Count (a text of up to 254 characters is formatted
// once into a local text and copied from there, a longer one is counted first and then
// written in place); when 2 * (TextLength + Count) + 2 bytes do not fit CapacityBytes,
// grows the text with PoolReallocate to 2 * (TextLength + 2 * Count + 2) bytes, or to one
// and a half times CapacityBytes when that is more (so that many small appends
// reallocate only logarithmically often); then puts the text behind the old one and adds
// its length to TextLength. Returns the buffer's Text, or NULL when it could not
// grow; the buffer's text (pointer, length, capacity, characters) is then exactly as
// before and Incomplete is set. A single append of more than 999999 characters, beyond
// what the engine writes into one output, is cut there, which sets Incomplete too.
// Example: empty buffer, u"Pci(0x%x,0x%x)", 0x1F, 0 -> u"Pci(0x1F,0x0)", TextLength 13,
// CapacityBytes 56; then u"," fits (30 bytes needed) and writes in place.
CHAR16* AppendFormatted(PathTextBuffer* Buffer, const CHAR16* Format, ...);

// Appends the Count characters at Text as they stand (a NUL among them included, no
// directive read, no line break turned into "\r\n"), with the growth, the result and the
// refusal of AppendFormatted for a text of Count characters. For the separators the
// whole-path converter puts between node texts, which need no pass of the print engine.
// Example: u"Pci(0x1F,0x0)", u"/", 1 -> u"Pci(0x1F,0x0)/".
CHAR16* AppendCharacters(PathTextBuffer* Buffer, const CHAR16* Text, UINTN Count);

// Sets the buffer's Incomplete mark, as a refused append does: for a formatter that
// leaves a piece of its text out because pool cannot supply the scratch copy the piece
// is printed from.
void MarkTextIncomplete(PathTextBuffer* Buffer);

// Writes the two upper-case hexadecimal digits of each of the Count bytes at Bytes, in
// order and without separators, at Text (2 * Count characters, no terminator), and
// returns the position after them. Formatters build digits into a local text with it
// and append the text once, instead of one "%02x" directive per byte.
// Example: {0x00, 0xA0, 0xC9} -> u"00A0C9".
CHAR16* WriteHexDigits(CHAR16* Text, const UINT8* Bytes, UINTN Count);

// Appends the Count bytes at Bytes as WriteHexDigits writes them, in appends of up to
// 96 bytes each from a local text, so data of any length costs few appends.
void AppendHexBytes(PathTextBuffer* Buffer, const UINT8* Bytes, UINTN Count);
