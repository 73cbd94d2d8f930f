// The C library routines that clang emits calls to on its own (struct copies,
// zero-initialisation of large locals), compiled only into regulatory.efi, which has no
// C runtime. The host build takes these from its C library.
//
// Each is a plain byte loop. The image is compiled with -fno-builtin, so the compiler
// neither recognises these loops as memset/memcpy idioms (which would make each routine
// call itself) nor replaces them with inline expansions that call back here.
#include "platform/uefi.h"

extern "C" {

void* memset(void* Destination, int Value, UINTN Length) {
  UINT8* Bytes = static_cast<UINT8*>(Destination);
  for (UINTN Index = 0; Index < Length; ++Index) {
    Bytes[Index] = static_cast<UINT8>(Value);
  }
  return Destination;
}

// Copies forward; callers of memcpy guarantee the buffers do not overlap.
void* memcpy(void* Destination, const void* Source, UINTN Length) {
  UINT8* To = static_cast<UINT8*>(Destination);
  const UINT8* From = static_cast<const UINT8*>(Source);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return Destination;
}

// Copies so that overlapping buffers come out right: backward when the destination
// starts above the source, forward otherwise.
void* memmove(void* Destination, const void* Source, UINTN Length) {
  UINT8* To = static_cast<UINT8*>(Destination);
  const UINT8* From = static_cast<const UINT8*>(Source);
  if (reinterpret_cast<UINTN>(To) > reinterpret_cast<UINTN>(From)) {
    for (UINTN Index = Length; Index > 0; --Index) {
      To[Index - 1] = From[Index - 1];
    }
  } else {
    for (UINTN Index = 0; Index < Length; ++Index) {
      To[Index] = From[Index];
    }
  }
  return Destination;
}

// The difference of the first differing pair as unsigned bytes, 0 when all are equal.
int memcmp(const void* First, const void* Second, UINTN Length) {
  const UINT8* Left = static_cast<const UINT8*>(First);
  const UINT8* Right = static_cast<const UINT8*>(Second);
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Left[Index] != Right[Index]) {
      return static_cast<int>(Left[Index]) - static_cast<int>(Right[Index]);
    }
  }
  return 0;
}

}  // extern "C"
