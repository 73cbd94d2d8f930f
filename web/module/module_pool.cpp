// The browser module's pool: a bump allocator over the linear memory above the module's
// stack and data, grown with memory.grow, and the boot-services table that serves it.
//
// Every block of one conversion dies with the conversion, so the pool never looks for
// free space: FreePool only checks and counts the block (and takes back the topmost one,
// which makes the reallocate-and-free pattern of a growing text cheap), and the next
// conversion starts over at the base.
#include "web/module/module_pool.h"

#include "platform/service_tables.h"

// The first byte behind the module's data and stack, set by the linker.
extern "C" unsigned char __heap_base;

namespace {

constexpr UINT64 WasmPageBytes = 65536;
// A conversion of the largest input the page accepts stays far below this; the bound
// keeps a runaway conversion from taking the tab's memory.
constexpr UINT64 PoolMaximumBytes = UINT64{512} << 20;
constexpr UINT64 BlockAlignment = 16;
constexpr UINT64 BlockAllocated = 0x4B434F4C424C4F50ull;  // "POOLBLCK"
constexpr UINT64 BlockFreed = 0x4545524644524F50ull;      // "POOLFREE"

// Sits in front of every block; 16 bytes, so blocks stay 16-byte aligned.
struct BlockHeader {
  UINT64 Size;   // bytes asked for
  UINT64 State;  // BlockAllocated or BlockFreed
};
static_assert(sizeof(BlockHeader) == BlockAlignment, "blocks stay aligned");

// Bytes a block of Size takes behind its header: at least one alignment unit, so every
// block, an empty one too, has an address of its own below Top.
UINT64 BlockSpan(UINT64 Size) { return ((Size == 0 ? 1 : Size) + BlockAlignment - 1) & ~(BlockAlignment - 1); }

UINT64 Base() { return (reinterpret_cast<UINT64>(&__heap_base) + BlockAlignment - 1) & ~(BlockAlignment - 1); }

UINT64 Top = 0;  // the first free byte; 0 until the first allocation
UINT64 LiveBlocks = 0;
UINT64 RefusedAllocations = 0;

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
  UINT64 Used = Top - Base();
  if (Size > PoolMaximumBytes || BlockSpan(Size) + sizeof(BlockHeader) > PoolMaximumBytes - Used ||
      !ReachMemory(Top + sizeof(BlockHeader) + BlockSpan(Size))) {
    RefusedAllocations++;
    return EFI_OUT_OF_RESOURCES;
  }
  BlockHeader* Header = reinterpret_cast<BlockHeader*>(Top);
  Header->Size = Size;
  Header->State = BlockAllocated;
  Top += sizeof(BlockHeader) + BlockSpan(Size);
  LiveBlocks++;
  *Buffer = Header + 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ModuleFreePool(void* Buffer) {
  UINT64 Address = reinterpret_cast<UINT64>(Buffer);
  if (Buffer == NULL || Top == 0 || Address < Base() + sizeof(BlockHeader) || Address >= Top ||
      Address % BlockAlignment != 0) {
    return EFI_INVALID_PARAMETER;
  }
  BlockHeader* Header = static_cast<BlockHeader*>(Buffer) - 1;
  if (Header->State != BlockAllocated) {
    return EFI_INVALID_PARAMETER;
  }
  Header->State = BlockFreed;
  LiveBlocks--;
  if (Address + BlockSpan(Header->Size) == Top) {
    Top = reinterpret_cast<UINT64>(Header);
  }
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
  return TRUE;
}

UINT64 PoolLiveBlocks() { return LiveBlocks; }

UINT64 PoolRefusedAllocations() { return RefusedAllocations; }
