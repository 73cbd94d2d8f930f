// The simulated firmware's tables, pool and fault switches.
#include "host/firmware/simulated_firmware.h"

#include <cstdlib>
#include <map>

#include "platform/service_tables.h"

namespace {

// Live pool blocks and their sizes. Blocks come from malloc so that sanitizers see
// every overrun and leak.
std::map<void*, size_t>& LivePool() {
  static std::map<void*, size_t> Blocks;
  return Blocks;
}

}  // namespace

SimulatedFirmware& SimulatedFirmware::Instance() {
  static SimulatedFirmware Firmware;
  return Firmware;
}

SimulatedFirmware::SimulatedFirmware() {
  BootServices_.Hdr.Signature = 0x56524553544f4f42ULL;  // "BOOTSERV"
  BootServices_.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  BootServices_.AllocatePool = &SimulatedFirmware::AllocatePool;
  BootServices_.FreePool = &SimulatedFirmware::FreePool;
  RuntimeServices_.Hdr.Signature = 0x56524553544e5552ULL;  // "RUNTSERV"
  RuntimeServices_.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  SystemTable_.Hdr.Signature = 0x5453595320494249ULL;  // "IBI SYST"
  SystemTable_.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  SystemTable_.BootServices = &BootServices_;
  SystemTable_.RuntimeServices = &RuntimeServices_;
}

void SimulatedFirmware::Reset() {
  for (auto& [Block, Size] : LivePool()) {
    std::free(Block);
  }
  LivePool().clear();
  AllocationCount_ = 0;
  FailFrom_ = 0;
  FailLater_ = false;
  BootServicesTable = &BootServices_;
  RuntimeServicesTable = &RuntimeServices_;
}

size_t SimulatedFirmware::LiveBlocks() const { return LivePool().size(); }

size_t SimulatedFirmware::LiveBytes() const {
  size_t Bytes = 0;
  for (auto& [Block, Size] : LivePool()) {
    Bytes += Size;
  }
  return Bytes;
}

void SimulatedFirmware::FailAllocation(size_t N, bool AndEveryLater) {
  FailFrom_ = N == 0 ? 0 : AllocationCount_ + N;
  FailLater_ = AndEveryLater;
}

EFI_STATUS EFIAPI SimulatedFirmware::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
  SimulatedFirmware& Firmware = Instance();
  size_t Number = ++Firmware.AllocationCount_;
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Firmware.FailFrom_ != 0 && (Number == Firmware.FailFrom_ || (Firmware.FailLater_ && Number > Firmware.FailFrom_))) {
    return EFI_OUT_OF_RESOURCES;
  }
  void* Block = std::malloc(Size == 0 ? 1 : Size);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LivePool()[Block] = Size;
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimulatedFirmware::FreePool(void* Buffer) {
  auto Found = LivePool().find(Buffer);
  if (Found == LivePool().end()) {
    return EFI_INVALID_PARAMETER;  // not a live pool block: a double free or a stray pointer
  }
  std::free(Buffer);
  LivePool().erase(Found);
  return EFI_SUCCESS;
}
