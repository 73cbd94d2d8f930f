// AppendFormatted, the one routine through which every node formatter writes.
#include "devpath/core/text_buffer.h"

#include <stdarg.h>

#include "base/memory.h"
#include "base/print.h"

CHAR16* AppendFormatted(PathTextBuffer* Buffer, const CHAR16* Format, ...) {
  va_list Arguments;

  // First pass: only count, so the buffer can be sized before anything is written and
  // no temporary text is needed.
  va_start(Arguments, Format);
  UINTN Count = FormatEngine(NULL, 0, PrintCountOnly | PrintFormatWide | PrintOutputWide, Format, Arguments);
  va_end(Arguments);

  // A width from "*" can make Count any 64-bit number. The sizes below are computed
  // only when they fit 64 bits; one that does not cannot be allocated, so the append
  // fails as any growth does, instead of wrapping around to a small block that the
  // write would then overrun.
  const UINT64 Largest = ~static_cast<UINT64>(0);
  if (Count > (Largest / 2 - 2 - Buffer->TextLength) / 2) {
    MarkTextIncomplete(Buffer);
    return NULL;
  }
  if (2 * (Buffer->TextLength + Count) + 2 > Buffer->CapacityBytes) {
    // Reserve room for twice the new text, and grow the block by at least half its
    // size: room for the new text alone would make a long run of small appends grow
    // every second time, copying the whole text each time, which is quadratic in the
    // text's length. Growing geometrically keeps the copying linear. The old size
    // leaves out the terminator: the new block is zeroed beyond the copied characters,
    // which terminates the text.
    UINT64 NewCapacity = 2 * (Buffer->TextLength + 2 * Count + 2);
    UINT64 GeometricCapacity = (Buffer->CapacityBytes + Buffer->CapacityBytes / 2) & ~static_cast<UINT64>(1);
    if (GeometricCapacity > NewCapacity && GeometricCapacity > Buffer->CapacityBytes) {
      NewCapacity = GeometricCapacity;
    }
    CHAR16* NewText = static_cast<CHAR16*>(PoolReallocate(2 * Buffer->TextLength, NewCapacity, Buffer->Text));
    if (NewText == NULL) {
      // Pool is exhausted: the old text is still valid and still the buffer's.
      MarkTextIncomplete(Buffer);
      return NULL;
    }
    Buffer->Text = NewText;
    Buffer->CapacityBytes = NewCapacity;
  }

  // Second pass: write behind the text. The engine refuses sizes above its limit, so
  // the size is kept within it; only a text that long would be cut, and the length
  // then counts what was written, which keeps Text[TextLength] the terminator.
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

void MarkTextIncomplete(PathTextBuffer* Buffer) { Buffer->Incomplete = TRUE; }
