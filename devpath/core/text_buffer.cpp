// AppendFormatted, the one routine through which every node formatter writes.
#include "devpath/core/text_buffer.h"

#include <stdarg.h>

#include "base/hex_digits.h"
#include "base/memory.h"
#include "base/print.h"

// Characters of the local text an append is formatted into first: room for nearly every
// single append a formatter makes (a node's whole text, a chunk of hexadecimal digits).
constexpr UINTN AppendLocalCharacters = 256;

// Makes room for Count more characters and a terminator, growing the text when it has
// not: FALSE, with the buffer's text unchanged and Incomplete set, when the sizes do not
// fit 64 bits or pool is refused.
static BOOLEAN MakeRoom(PathTextBuffer* Buffer, UINTN Count) {
  // A width from "*" can make Count any 64-bit number. The sizes below are computed
  // only when they fit 64 bits; one that does not cannot be allocated, so the append
  // fails as any growth does, instead of wrapping around to a small block that the
  // write would then overrun.
  const UINT64 Largest = ~static_cast<UINT64>(0);
  if (Count > (Largest / 2 - 2 - Buffer->TextLength) / 2) {
    MarkTextIncomplete(Buffer);
    return FALSE;
  }
  if (2 * (Buffer->TextLength + Count) + 2 <= Buffer->CapacityBytes) {
    return TRUE;
  }
  // Reserve room for twice the new text, and grow the block by at least half its size:
  // room for the new text alone would make a long run of small appends grow every
  // second time, copying the whole text each time, which is quadratic in the text's
  // length. Growing geometrically keeps the copying linear. The old size leaves out the
  // terminator: the new block is zeroed beyond the copied characters, which terminates
  // the text.
  UINT64 NewCapacity = 2 * (Buffer->TextLength + 2 * Count + 2);
  UINT64 GeometricCapacity = (Buffer->CapacityBytes + Buffer->CapacityBytes / 2) & ~static_cast<UINT64>(1);
  if (GeometricCapacity > NewCapacity && GeometricCapacity > Buffer->CapacityBytes) {
    NewCapacity = GeometricCapacity;
  }
  CHAR16* NewText = static_cast<CHAR16*>(PoolReallocate(2 * Buffer->TextLength, NewCapacity, Buffer->Text));
  if (NewText == NULL) {
    // Pool is exhausted: the old text is still valid and still the buffer's.
    MarkTextIncomplete(Buffer);
    return FALSE;
  }
  Buffer->Text = NewText;
  Buffer->CapacityBytes = NewCapacity;
  return TRUE;
}

CHAR16* AppendFormatted(PathTextBuffer* Buffer, const CHAR16* Format, ...) {
  va_list Arguments;

  // First pass: format into a local text. When it fits there, its length is known
  // without a counting pass, and once the buffer has room the text is copied behind
  // the buffer's text, terminator included: the same characters the engine would have
  // written there, the same growth (the same Count), and nothing touched in the buffer
  // before the growth succeeded. Only a text that fills the local one is formatted
  // twice more, counting first, so that no temporary text of its size is needed.
  CHAR16 Local[AppendLocalCharacters];
  va_start(Arguments, Format);
  UINTN Count = FormatEngine(Local, AppendLocalCharacters, PrintFormatWide | PrintOutputWide, Format, Arguments);
  va_end(Arguments);
  BOOLEAN Formatted = Count < AppendLocalCharacters - 1;
  if (!Formatted) {
    va_start(Arguments, Format);
    Count = FormatEngine(NULL, 0, PrintCountOnly | PrintFormatWide | PrintOutputWide, Format, Arguments);
    va_end(Arguments);
  }

  if (!MakeRoom(Buffer, Count)) {
    return NULL;
  }
  if (Formatted) {
    CopyBytes(Buffer->Text + Buffer->TextLength, Local, 2 * (Count + 1));
    Buffer->TextLength += Count;
    return Buffer->Text;
  }

  // Write behind the text. The engine refuses sizes above its limit, so the size is
  // kept within it; only a text that long would be cut, and the length then counts what
  // was written, which keeps Text[TextLength] the terminator.
  UINTN Room = Buffer->CapacityBytes / 2 - Buffer->TextLength;
  if (Room > PrintMaximumLength) {
    Room = PrintMaximumLength;
  }
  va_start(Arguments, Format);
  UINTN Written =
      FormatEngine(Buffer->Text + Buffer->TextLength, Room, PrintFormatWide | PrintOutputWide, Format, Arguments);
  va_end(Arguments);

  Buffer->TextLength += Written;
  if (Written < Count) {
    MarkTextIncomplete(Buffer);
  }
  return Buffer->Text;
}

CHAR16* AppendCharacters(PathTextBuffer* Buffer, const CHAR16* Text, UINTN Count) {
  if (!MakeRoom(Buffer, Count)) {
    return NULL;
  }
  CopyBytes(Buffer->Text + Buffer->TextLength, Text, 2 * Count);
  Buffer->TextLength += Count;
  Buffer->Text[Buffer->TextLength] = 0;
  return Buffer->Text;
}

void MarkTextIncomplete(PathTextBuffer* Buffer) { Buffer->Incomplete = TRUE; }

CHAR16* WriteHexDigits(CHAR16* Text, const UINT8* Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Text[2 * Index] = static_cast<CHAR16>(HexDigits[Bytes[Index] >> 4]);
    Text[2 * Index + 1] = static_cast<CHAR16>(HexDigits[Bytes[Index] & 0x0F]);
  }
  return Text + 2 * Count;
}

// Bytes per append of AppendHexBytes: their digits and a terminator stay within the
// local text AppendFormatted formats into, so each append is formatted once.
constexpr UINTN HexChunkBytes = 96;

void AppendHexBytes(PathTextBuffer* Buffer, const UINT8* Bytes, UINTN Count) {
  CHAR16 Chunk[2 * HexChunkBytes + 1];
  for (UINTN Start = 0; Start < Count; Start += HexChunkBytes) {
    UINTN Piece = Count - Start < HexChunkBytes ? Count - Start : HexChunkBytes;
    *WriteHexDigits(Chunk, Bytes + Start, Piece) = 0;
    AppendFormatted(Buffer, u"%s", Chunk);
  }
}
