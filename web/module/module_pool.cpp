// The browser module's pool: blocks in power-of-two size classes over the linear memory
// above the module's stack and data, grown with memory.grow, and the boot-services table
// that serves it.
//
// A freed block goes on its class's list and serves the next request of that class, so
// the many short-lived texts of a conversion (probes, reallocated buffers) reuse the same
// memory. Every block of one conversion dies with the conversion, and the next one starts
// the pool over at the base.
#include "web/module/module_pool.h"

#include "platform/service_tables.h"

// The first byte behind the module's data and stack, set by the linker.
extern "C" unsigned char __heap_base;

namespace {

constexpr UINT64 WasmPageBytes = 65536;
// A conversion of the largest input the page accepts stays far below this; the bound
// keeps a runaway conversion from taking the tab's memory.
constexpr UINT64 PoolMaximumBytes = UINT64{512} << 20;
constexpr UINT64 SmallestSpan = 16;
// Class c holds blocks of SmallestSpan << c bytes; the largest class holds PoolMaximumBytes.
constexpr UINT64 ClassCount = 26;
static_assert((SmallestSpan << (ClassCount - 1)) == PoolMaximumBytes, "the largest class fits the largest block");
constexpr UINT64 BlockAllocated = 0x4B434F4C424C4F50ull;  // "POOLBLCK"
constexpr UINT64 BlockFreed = 0x4545524644524F50ull;      // "POOLFREE"

// Sits in front of every block; 16 bytes, so blocks stay 16-byte aligned.
struct BlockHeader {
  UINT64 Class;
  UINT64 State;  // BlockAllocated or BlockFreed
};
static_assert(sizeof(BlockHeader) == SmallestSpan, "blocks stay aligned");

// A freed block's first bytes link it into its class's list.
struct FreeBlock {
  FreeBlock* Next;
};

UINT64 Top = 0;  // the first byte never handed out; 0 until the first allocation
FreeBlock* FreeLists[ClassCount];
UINT64 LiveBlocks = 0;

UINT64 Base() { return (reinterpret_cast<UINT64>(&__heap_base) + SmallestSpan - 1) & ~(SmallestSpan - 1); }

UINT64 SpanOf(UINT64 Class) { return SmallestSpan << Class; }

// The smallest class whose blocks hold Size bytes (Size <= PoolMaximumBytes).
UINT64 ClassOf(UINT64 Size) {
  UINT64 Class = 0;
  while (SpanOf(Class) < Size) {
    Class++;
  }
  return Class;
}

UINT64 MemoryBytes() { return static_cast<UINT64>(__builtin_wasm_memory_size(0)) * WasmPageBytes; }

// Grows linear memory until End bytes are addressable.
BOOLEAN ReachMemory(UINT64 End) {
  UINT64 Have = MemoryBytes();
  if (End <= Have) {
    return TRUE;
  }
  UINT64 Pages = (End - Have + WasmPageBytes - 1) / WasmPageBytes;
  return __builtin_wasm_memory_grow(0, Pages) != static_cast<__SIZE_TYPE__>(-1) ? TRUE : FALSE;
}

EFI_STATUS EFIAPI ModuleAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Top == 0) {
    Top = Base();
  }
  if (Size > PoolMaximumBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 Class = ClassOf(Size);
  BlockHeader* Header;
  if (FreeLists[Class] != NULL) {
    FreeBlock* Reused = FreeLists[Class];
    FreeLists[Class] = Reused->Next;
    Header = reinterpret_cast<BlockHeader*>(Reused) - 1;
  } else {
    UINT64 Needed = sizeof(BlockHeader) + SpanOf(Class);
    if (Needed > PoolMaximumBytes - (Top - Base()) || !ReachMemory(Top + Needed)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Header = reinterpret_cast<BlockHeader*>(Top);
    Header->Class = Class;
    Top += Needed;
  }
  Header->State = BlockAllocated;
  LiveBlocks++;
  *Buffer = Header + 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ModuleFreePool(void* Buffer) {
  UINT64 Address = reinterpret_cast<UINT64>(Buffer);
  if (Buffer == NULL || Top == 0 || Address < Base() + sizeof(BlockHeader) || Address >= Top ||
      Address % SmallestSpan != 0) {
    return EFI_INVALID_PARAMETER;
  }
  BlockHeader* Header = static_cast<BlockHeader*>(Buffer) - 1;
  if (Header->State != BlockAllocated || Header->Class >= ClassCount) {
    return EFI_INVALID_PARAMETER;
  }
  Header->State = BlockFreed;
  FreeBlock* Freed = static_cast<FreeBlock*>(Buffer);
  Freed->Next = FreeLists[Header->Class];
  FreeLists[Header->Class] = Freed;
  LiveBlocks--;
  return EFI_SUCCESS;
}

EFI_BOOT_SERVICES ModuleBootServices;

}  // namespace

void InstallModuleBootServices() {
  ModuleBootServices.AllocatePool = ModuleAllocatePool;
  ModuleBootServices.FreePool = ModuleFreePool;
  BootServicesTable = &ModuleBootServices;
}

BOOLEAN StartPoolOver() {
  if (LiveBlocks != 0) {
    return FALSE;
  }
  Top = Base();
  for (UINT64 Class = 0; Class < ClassCount; Class++) {
    FreeLists[Class] = NULL;
  }
  return TRUE;
}

UINT64 PoolLiveBlocks() { return LiveBlocks; }
