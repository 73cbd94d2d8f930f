// Byte and boot-services pool primitives.
//
// The image links without a C runtime, so these loops must never become calls to
// memset/memcpy/memcmp: the build compiles image code with -fno-builtin (and, on the
// host, without loop-pattern distribution), which keeps them loops.
#include "base/memory.h"

#include "platform/service_tables.h"

namespace {

// Unaligned 8-byte access without relying on the compiler's memcpy lowering.
typedef UINT64 __attribute__((aligned(1), may_alias)) UnalignedWord;

}  // namespace

void* ZeroBytes(void* Buffer, UINTN Length) {
  UINT8* Bytes = static_cast<UINT8*>(Buffer);
  UINTN Words = Length / 8;
  for (UINTN Index = 0; Index < Words; Index++) {
    *reinterpret_cast<UnalignedWord*>(Bytes) = 0;
    Bytes += 8;
  }
  for (UINTN Index = 0; Index < Length % 8; Index++) {
    *Bytes = 0;
    Bytes++;
  }
  return Buffer;
}

INT64 CompareBytes(const void* First, const void* Second, UINTN Length) {
  const UINT8* Left = static_cast<const UINT8*>(First);
  const UINT8* Right = static_cast<const UINT8*>(Second);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return static_cast<INT64>(Left[Index]) - static_cast<INT64>(Right[Index]);
    }
  }
  return 0;
}

void* CopyBytes(void* Destination, const void* Source, UINTN Length) {
  if (Length == 0) {
    return Destination;
  }
  UINT8* To = static_cast<UINT8*>(Destination);
  const UINT8* From = static_cast<const UINT8*>(Source);
  if (From >= To || From + Length - 1 < To) {
    UINTN Words = Length / 8;
    for (UINTN Index = 0; Index < Words; Index++) {
      *reinterpret_cast<UnalignedWord*>(To) = *reinterpret_cast<const UnalignedWord*>(From);
      To += 8;
      From += 8;
    }
    for (UINTN Index = 0; Index < Length % 8; Index++) {
      *To = *From;
      To++;
      From++;
    }
  } else {
    // The source starts below the destination and reaches into it: copying from the
    // top down reads every source byte before it is overwritten.
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

void* PoolAllocate(UINTN Size) {
  void* Buffer = NULL;
  EFI_STATUS Status = BootServicesTable->AllocatePool(EfiBootServicesData, Size, &Buffer);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  return Buffer;
}

void* PoolAllocateCopy(UINTN Size, const void* Source) {
  void* Buffer = PoolAllocate(Size);
  if (Buffer != NULL && Size != 0) {
    CopyBytes(Buffer, Source, Size);
  }
  return Buffer;
}

void* PoolReallocate(UINTN OldSize, UINTN NewSize, void* OldBuffer) {
  void* NewBuffer = PoolAllocate(NewSize);
  if (NewBuffer == NULL) {
    return NULL;
  }
  ZeroBytes(NewBuffer, NewSize);
  if (OldBuffer == NULL) {
    return NewBuffer;
  }
  CopyBytes(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
  FreePool(OldBuffer);
  return NewBuffer;
}

void FreePool(void* Buffer) { BootServicesTable->FreePool(Buffer); }
