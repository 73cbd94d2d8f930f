// The print engine's single output writer: every character the engine produces goes through it.
//
// Keeping all output in one place is what bounds the engine: only these routines touch
// the caller's buffer, they never write at or past the terminator slot, and in counting
// mode they write nothing at all and only add up what printing would produce.
#pragma once
#include "base/print.h"
#include "platform/uefi.h"

struct PrintWriter {
  UINT8* Position;    // next output slot (unused when counting)
  UINT8* Limit;       // the terminator slot: characters are written only before it
  UINTN Step;         // bytes per output character: 1, or 2 for 16-bit output
  BOOLEAN CountOnly;  // write nothing, only count
  UINTN Count;        // characters written, or when counting, characters the output would have
};

// A writer over Size characters of Step bytes at Buffer (Size >= 1), the last slot kept
// for the terminator; or, with CountOnly, a writer that ignores Buffer and Size.
inline PrintWriter PrintWriterStart(void* Buffer, UINTN Size, UINTN Step, BOOLEAN CountOnly) {
  PrintWriter Writer;
  Writer.Step = Step;
  Writer.CountOnly = CountOnly;
  Writer.Count = 0;
  if (CountOnly) {
    Writer.Position = nullptr;
    Writer.Limit = nullptr;
  } else {
    Writer.Position = static_cast<UINT8*>(Buffer);
    Writer.Limit = Writer.Position + (Size - 1) * Step;
  }
  return Writer;
}

// True once printing has filled every slot before the terminator; never true when counting.
inline bool PrintWriterFull(const PrintWriter* Writer) {
  return !Writer->CountOnly && Writer->Position >= Writer->Limit;
}

// Counting adds saturate, so a huge width or precision can never wrap the count to a
// small number that a caller would then size a buffer from.
inline void PrintWriterAddCount(PrintWriter* Writer, UINTN Characters) {
  UINTN Sum = Writer->Count + Characters;
  Writer->Count = Sum < Writer->Count ? ~static_cast<UINTN>(0) : Sum;
}

// Emits Character Repeat times (the low byte only for 8-bit output); output past the
// terminator slot is dropped.
inline void PrintWriterRepeat(PrintWriter* Writer, CHAR16 Character, UINTN Repeat) {
  if (Repeat == 0) {
    return;
  }
  if (Writer->CountOnly) {
    PrintWriterAddCount(Writer, Repeat);
    return;
  }
  // FillRepeated takes a signed count; no buffer holds more than INTN-max characters.
  const UINTN MaximumFill = ~static_cast<UINTN>(0) >> 1;
  INTN Fill = static_cast<INTN>(Repeat > MaximumFill ? MaximumFill : Repeat);
  UINT8* After = FillRepeated(Writer->Position, Writer->Limit, Fill, Character, Writer->Step);
  Writer->Count += static_cast<UINTN>(After - Writer->Position) / Writer->Step;
  Writer->Position = After;
}

inline void PrintWriterPut(PrintWriter* Writer, CHAR16 Character) {
  PrintWriterRepeat(Writer, Character, 1);
}

// Writes the terminator at the output position (at most the terminator slot) when
// printing, and returns the result: characters written, or characters counted.
inline UINTN PrintWriterFinish(PrintWriter* Writer) {
  if (!Writer->CountOnly) {
    for (UINTN Byte = 0; Byte < Writer->Step; Byte++) {
      Writer->Position[Byte] = 0;
    }
  }
  return Writer->Count;
}
