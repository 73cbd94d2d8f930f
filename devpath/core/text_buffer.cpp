// The growing text buffer every node formatter writes through, and the generic node text.
#include "devpath/core/text_buffer.h"

#include <stdarg.h>

#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/tables.h"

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
  return Buffer->Text;
}

// Looks up the generic name of a node type; NULL for a type without one.
static const CHAR16* GenericTypeName(UINT8 Type) {
  for (const GenericTypeNameRow* Row = GenericTypeNameTable; Row->Name != NULL; Row++) {
    if (Row->Type == Type) {
      return Row->Name;
    }
  }
  return NULL;
}

// Bytes converted to hexadecimal text per append: the data goes out in pieces of this
// many bytes, from a small local text, instead of one append per byte.
#define GenericDataChunkBytes 32u

void AppendGenericNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  const CHAR16* Name = GenericTypeName(Node->Type);
  if (Name != NULL) {
    AppendFormatted(Buffer, u"%s(0x%x", Name, static_cast<UINT32>(Node->SubType));
  } else {
    AppendFormatted(Buffer, u"Path(0x%x,0x%x", static_cast<UINT32>(Node->Type), static_cast<UINT32>(Node->SubType));
  }

  // A node shorter than its header has no data; its Length is not trusted any further.
  UINTN Length = NodeLength(Node);
  UINTN DataLength = Length > NodeHeaderLength ? Length - NodeHeaderLength : 0;
  if (DataLength != 0) {
    AppendFormatted(Buffer, u",");
    static const CHAR16 Digits[] = u"0123456789ABCDEF";
    const UINT8* Data = reinterpret_cast<const UINT8*>(Node) + NodeHeaderLength;
    CHAR16 Chunk[2 * GenericDataChunkBytes + 1];
    for (UINTN Start = 0; Start < DataLength; Start += GenericDataChunkBytes) {
      UINTN Piece = DataLength - Start < GenericDataChunkBytes ? DataLength - Start : GenericDataChunkBytes;
      for (UINTN Index = 0; Index < Piece; Index++) {
        Chunk[2 * Index] = Digits[Data[Start + Index] >> 4];
        Chunk[2 * Index + 1] = Digits[Data[Start + Index] & 0x0F];
      }
      Chunk[2 * Piece] = 0;
      AppendFormatted(Buffer, u"%s", Chunk);
    }
  }
  AppendFormatted(Buffer, u")");
}

BOOLEAN NodeHasLayout(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength) {
  if (NodeLength(Node) >= MinimumLength) {
    return TRUE;
  }
  AppendGenericNode(Buffer, Node);
  return FALSE;
}
