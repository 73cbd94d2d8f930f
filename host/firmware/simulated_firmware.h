// The simulated firmware: real UEFI service tables backed by host memory, with pool
// accounting and fault injection, so every line of the image code runs on this machine.
//
// There is one firmware per process (the services are plain EFIAPI functions without a
// context). Tests call Reset() at their start; it also points the linked-in image code's
// BootServicesTable and RuntimeServicesTable at these tables, as DriverImageEntry would.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/uefi.h"

class SimulatedFirmware {
 public:
  static SimulatedFirmware& Instance();

  // Forgets every pool block, fault and recorded call; points the image code's service
  // table pointers at this firmware.
  void Reset();

  EFI_SYSTEM_TABLE* SystemTable() { return &SystemTable_; }
  EFI_BOOT_SERVICES* BootServices() { return &BootServices_; }
  EFI_RUNTIME_SERVICES* RuntimeServices() { return &RuntimeServices_; }

  // Pool accounting.
  size_t LiveBlocks() const;
  size_t LiveBytes() const;
  size_t AllocationCount() const { return AllocationCount_; }  // AllocatePool calls since Reset
  // Makes allocation number N (1-based, counted from now) fail with
  // EFI_OUT_OF_RESOURCES, and with AndEveryLater every one after it too. 0 disarms.
  void FailAllocation(size_t N, bool AndEveryLater = false);

 private:
  SimulatedFirmware();
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
  static EFI_STATUS EFIAPI FreePool(void* Buffer);

  EFI_SYSTEM_TABLE SystemTable_{};
  EFI_BOOT_SERVICES BootServices_{};
  EFI_RUNTIME_SERVICES RuntimeServices_{};
  size_t AllocationCount_ = 0;
  size_t FailFrom_ = 0;
  bool FailLater_ = false;
};
