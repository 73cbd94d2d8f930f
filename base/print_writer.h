// The print engine's single output writer: every character the engine produces goes through it.
//
// Keeping all output in one place is what bounds the engine: only these routines touch
// the caller's buffer, they never write at or past the terminator slot, and in counting
// mode they write nothing at all and only add up what printing would produce.
//
// Each routine works out once, before its loop, how many characters still fit (the
// room before the terminator slot), so the loops themselves carry no bound checks: a
// run of characters costs one comparison, not one per character.
#pragma once
#include "platform/uefi.h"

// Writes Character Count times, Step (1 or 2) bytes each, stopping at End. With Step 1
// only the low byte is written; with Step 2 the low byte, then the high byte. A
// character is written only when all its bytes fit before End, so nothing lands at or
// past End; a count of 0 or less, or a Step other than 1 or 2, writes nothing.
// Returns the position after the last character written.
inline UINT8* FillRepeated(UINT8* Position, UINT8* End, INTN Count, CHAR16 Character, UINTN Step) {
  // A character is written only when all of its Step bytes fit before End: the number
  // that fit is worked out once, and the loops need no checks of their own.
  if ((Step != 1 && Step != 2) || Count <= 0 || Position >= End) {
    return Position;
  }
  UINTN Fits = static_cast<UINTN>(End - Position) >> (Step - 1);  // Step is 1 or 2
  UINTN Fill = static_cast<UINTN>(Count) < Fits ? static_cast<UINTN>(Count) : Fits;
  UINT8 Low = static_cast<UINT8>(Character & 0xFF);
  if (Step == 1) {
    for (UINTN Index = 0; Index < Fill; Index++) {
      Position[Index] = Low;
    }
  } else {
    UINT8 High = static_cast<UINT8>(Character >> 8);
    for (UINTN Index = 0; Index < Fill; Index++) {
      Position[2 * Index] = Low;
      Position[2 * Index + 1] = High;
    }
  }
  return Position + Fill * Step;
}

// Unaligned accesses of 2, 4 and 8 bytes in general registers, for copies of short runs.
typedef UINT16 __attribute__((aligned(1), may_alias)) PrintUnaligned16;
typedef UINT32 __attribute__((aligned(1), may_alias)) PrintUnaligned32;
typedef UINT64 __attribute__((aligned(1), may_alias)) PrintUnaligned64;

// Copies Bytes bytes from From to To (not overlapping). Up to 64 bytes take two runs of
// one, two or four word accesses, the second run ending exactly at the last byte (so the
// two may overlap each other, but nothing outside the Bytes bytes is read or written);
// longer runs go eight bytes at a time. Most runs the engine copies (digits, GUIDs,
// short texts and literal runs) are that short, and a byte loop costs a branch a byte.
inline void PrintCopyBytes(UINT8* To, const UINT8* From, UINTN Bytes) {
  if (Bytes >= 8) {
    if (Bytes <= 16) {
      UINT64 First = *reinterpret_cast<const PrintUnaligned64*>(From);
      UINT64 Last = *reinterpret_cast<const PrintUnaligned64*>(From + Bytes - 8);
      *reinterpret_cast<PrintUnaligned64*>(To) = First;
      *reinterpret_cast<PrintUnaligned64*>(To + Bytes - 8) = Last;
      return;
    }
    if (Bytes <= 64) {
      // Two runs of two or four words, the second ending at the last byte.
      UINTN Half = Bytes <= 32 ? 16 : 32;
      UINT64 Front[4];
      UINT64 Back[4];
      for (UINTN Word = 0; Word < Half / 8; Word++) {
        Front[Word] = *reinterpret_cast<const PrintUnaligned64*>(From + 8 * Word);
        Back[Word] = *reinterpret_cast<const PrintUnaligned64*>(From + Bytes - Half + 8 * Word);
      }
      for (UINTN Word = 0; Word < Half / 8; Word++) {
        *reinterpret_cast<PrintUnaligned64*>(To + 8 * Word) = Front[Word];
        *reinterpret_cast<PrintUnaligned64*>(To + Bytes - Half + 8 * Word) = Back[Word];
      }
      return;
    }
    UINTN Index = 0;
    for (; Index + 8 <= Bytes; Index += 8) {
      *reinterpret_cast<PrintUnaligned64*>(To + Index) = *reinterpret_cast<const PrintUnaligned64*>(From + Index);
    }
    if (Index < Bytes) {
      *reinterpret_cast<PrintUnaligned64*>(To + Bytes - 8) = *reinterpret_cast<const PrintUnaligned64*>(From + Bytes - 8);
    }
  } else if (Bytes >= 4) {
    UINT32 First = *reinterpret_cast<const PrintUnaligned32*>(From);
    UINT32 Last = *reinterpret_cast<const PrintUnaligned32*>(From + Bytes - 4);
    *reinterpret_cast<PrintUnaligned32*>(To) = First;
    *reinterpret_cast<PrintUnaligned32*>(To + Bytes - 4) = Last;
  } else if (Bytes >= 2) {
    UINT16 First = *reinterpret_cast<const PrintUnaligned16*>(From);
    UINT16 Last = *reinterpret_cast<const PrintUnaligned16*>(From + Bytes - 2);
    *reinterpret_cast<PrintUnaligned16*>(To) = First;
    *reinterpret_cast<PrintUnaligned16*>(To + Bytes - 2) = Last;
  } else if (Bytes == 1) {
    To[0] = From[0];
  }
}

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

// Characters that can still be written before the terminator slot; when counting there
// is no such limit and the largest UINTN is returned. A shift rather than a division by
// Step: a division by a variable costs more than copying a short run.
inline UINTN PrintWriterRoom(const PrintWriter* Writer) {
  if (Writer->CountOnly) {
    return ~static_cast<UINTN>(0);
  }
  UINTN Bytes = static_cast<UINTN>(Writer->Limit - Writer->Position);
  return Writer->Step == 2 ? Bytes >> 1 : Bytes;
}

// Counting adds saturate, so a huge width or precision can never wrap the count to a
// small number that a caller would then size a buffer from.
inline void PrintWriterAddCount(PrintWriter* Writer, UINTN Characters) {
  UINTN Sum = Writer->Count + Characters;
  Writer->Count = Sum < Writer->Count ? ~static_cast<UINTN>(0) : Sum;
}

// Emits Character Repeat times (the low byte only for 8-bit output); output past the
// terminator slot is dropped, so a huge Repeat writes only what fits and never loops
// over the rest.
inline void PrintWriterRepeat(PrintWriter* Writer, CHAR16 Character, UINTN Repeat) {
  if (Repeat == 0) {
    return;
  }
  if (Writer->CountOnly) {
    PrintWriterAddCount(Writer, Repeat);
    return;
  }
  UINTN Room = PrintWriterRoom(Writer);
  UINTN Fill = Repeat < Room ? Repeat : Room;  // at most the buffer's size, so it fits INTN
  Writer->Position = FillRepeated(Writer->Position, Writer->Limit, static_cast<INTN>(Fill), Character, Writer->Step);
  Writer->Count += Fill;
}

// Emits one character (the low byte only for 8-bit output), dropped when the output is full.
inline void PrintWriterPut(PrintWriter* Writer, CHAR16 Character) {
  if (Writer->CountOnly) {
    PrintWriterAddCount(Writer, 1);
    return;
  }
  if (Writer->Position >= Writer->Limit) {
    return;
  }
  Writer->Position[0] = static_cast<UINT8>(Character & 0xFF);
  if (Writer->Step == 2) {
    Writer->Position[1] = static_cast<UINT8>(Character >> 8);
  }
  Writer->Position += Writer->Step;
  Writer->Count++;
}

// Emits the first Length characters of Text, whose characters are TextStep bytes: 1 for
// 8-bit text, 2 for little-endian 16-bit text. Text is read a byte at a time or with
// unaligned accesses, so it may lie at an odd address. 8-bit characters are
// zero-extended for 16-bit output and 16-bit characters keep their low byte for 8-bit
// output. Characters past the terminator slot are dropped and not read. Each width
// pairing has its own copy, so the width tests are made once per text rather than once
// per character.
inline void PrintWriterText(PrintWriter* Writer, const UINT8* Text, UINTN TextStep, UINTN Length) {
  if (Writer->CountOnly) {
    PrintWriterAddCount(Writer, Length);
    return;
  }
  UINTN Room = PrintWriterRoom(Writer);
  UINTN Copy = Length < Room ? Length : Room;
  UINT8* Out = Writer->Position;
  if (Writer->Step == TextStep) {
    PrintCopyBytes(Out, Text, Copy * TextStep);
  } else if (Writer->Step == 1) {
    for (UINTN Index = 0; Index < Copy; Index++) {
      Out[Index] = Text[2 * Index];  // the low byte comes first in a 16-bit character
    }
  } else {
    // 8-bit text into 16-bit output, four characters to one 8-byte store: each byte
    // moves to the low half of its own 16-bit unit.
    UINTN Index = 0;
    for (; Index + 4 <= Copy; Index += 4) {
      UINT64 Four = *reinterpret_cast<const PrintUnaligned32*>(Text + Index);
      *reinterpret_cast<PrintUnaligned64*>(Out + 2 * Index) =
          (Four & 0xFF) | ((Four & 0xFF00) << 8) | ((Four & 0xFF0000) << 16) | ((Four & 0xFF000000) << 24);
    }
    for (; Index < Copy; Index++) {
      Out[2 * Index] = Text[Index];
      Out[2 * Index + 1] = 0;
    }
  }
  Writer->Position = Out + Copy * Writer->Step;
  Writer->Count += Copy;
}

// Room for Characters characters written in place: the output position, moved on past
// them and counted, when printing and all of them fit before the terminator slot; NULL,
// with nothing changed, when counting or when they do not all fit. The caller writes
// every one of the Characters slots (Step bytes each) before the next writer call, so a
// converter can lay digits straight into the output instead of through a copy.
inline UINT8* PrintWriterReserve(PrintWriter* Writer, UINTN Characters) {
  if (Writer->CountOnly || PrintWriterRoom(Writer) < Characters) {
    return nullptr;
  }
  UINT8* Slots = Writer->Position;
  Writer->Position += Characters * Writer->Step;
  Writer->Count += Characters;
  return Slots;
}

// Writes the terminator at the output position (at most the terminator slot) when
// printing, and returns the result: characters written, or characters counted.
inline UINTN PrintWriterFinish(PrintWriter* Writer) {
  if (!Writer->CountOnly) {
    Writer->Position[0] = 0;
    if (Writer->Step == 2) {
      Writer->Position[1] = 0;
    }
  }
  return Writer->Count;
}
