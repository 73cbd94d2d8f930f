// Byte and boot-services pool primitives: the image's only memory routines.
#pragma once
#include "platform/uefi.h"

// Writes Length zero bytes: 8-byte words first (at whatever alignment Buffer has),
// then the last Length mod 8 bytes one at a time. Returns Buffer.
void* ZeroBytes(void* Buffer, UINTN Length);

// Compares byte by byte from offset 0 and stops at the first pair that differs.
// Returns First[i] - Second[i] of that pair as unsigned bytes (-255..255), or 0 when
// all Length pairs are equal. Length 0 reads neither buffer.
INT64 CompareBytes(const void* First, const void* Second, UINTN Length);

// Copies Length bytes so that overlapping buffers come out right: forward in 8-byte
// words then bytes, unless the source starts below the destination and reaches into
// it, in which case one byte at a time from the last byte down. Returns Destination.
void* CopyBytes(void* Destination, const void* Source, UINTN Length);

// Size bytes of EfiBootServicesData pool, contents undefined; NULL when pool is exhausted.
void* PoolAllocate(UINTN Size);

// A new pool buffer holding a copy of Size bytes of Source; NULL when pool is exhausted.
void* PoolAllocateCopy(UINTN Size, const void* Source);

// A new zeroed pool buffer of NewSize bytes that starts with the first
// min(OldSize, NewSize) bytes of OldBuffer; OldBuffer (which may be NULL) is released.
// On exhausted pool returns NULL and OldBuffer is left unchanged and still the caller's.
void* PoolReallocate(UINTN OldSize, UINTN NewSize, void* OldBuffer);

// Releases a buffer obtained from one of the routines above (or any pool the caller
// owns) with the firmware's FreePool. The firmware's status is not passed on: a caller
// releasing its own buffer has nothing to do about a refusal.
void FreePool(void* Buffer);
