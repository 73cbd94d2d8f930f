// Fuzzes the driver's whole boot, the work `regpublish` does: a "Setup" variable of any
// size and content, any stored content and attributes for each of the eleven published
// variables, the lock protocol present or not, and one firmware call made to fail with a
// chosen status. Every boot must release all its pool (but a block whose FreePool was
// made to fail). A boot without a fault on a store of the published attributes must
// succeed and leave each publication stored with attributes 7, locked, and with the
// content a boot on an empty store publishes; a second boot on that store must succeed
// without writing anything.
#include <vector>

#include "driver/entry.h"
#include "fuzz/fuzz_input.h"
#include "platform/guids.h"
#include "regulatory/publish_variable.h"
#include "tests/support/firmware_calls.h"

namespace {

// Statuses an injected fault answers with: errors the services can give, and the
// warning "buffer too small" (4), which is no error.
const EFI_STATUS FaultStatuses[] = {
    EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND,       EFI_BUFFER_TOO_SMALL,   EFI_INVALID_PARAMETER,
    EFI_DEVICE_ERROR,     EFI_WRITE_PROTECTED, EFI_SECURITY_VIOLATION, EFI_STATUS{4},
};

EFI_STATUS Boot() {
  static int ImageHandle;
  return DriverImageEntry(&ImageHandle, SimulatedFirmware::Instance().SystemTable());
}

// The FreePool calls made to fail: each keeps its block, which is the firmware's doing,
// not a leak.
size_t RefusedFrees() {
  size_t Count = 0;
  for (const FirmwareCall& Call : SimulatedFirmware::Instance().Calls()) {
    Count += Call.Service == FirmwareService::FreePool && Call.Injected && EFI_ERROR(Call.Status);
  }
  return Count;
}

}  // namespace

// Leaves the firmware as a fresh machine when an input is done, so that each input
// frees what it allocated and the leak checker has nothing to scan for.
struct FreshMachineAfterwards {
  ~FreshMachineAfterwards() { SimulatedFirmware::Instance().Reset(); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FreshMachineAfterwards Afterwards;
  FuzzInput Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const bool LockProtocol = (Flags & 1) == 0;
  const bool Fault = (Flags & 2) != 0;
  const uint8_t FaultCall = Input.Byte();
  const uint8_t FaultStatus = Input.Byte();

  // "Setup": absent, or of the size the input gives (up to 4 KiB), its bytes from the
  // input and zeros after them.
  if (Flags & 4) {
    std::vector<UINT8> Setup(Input.Word() % 4097);
    std::vector<uint8_t> Given = Input.TakeBytes(Setup.size());
    std::copy(Given.begin(), Given.end(), Setup.begin());
    Firmware.PutVariable(u"Setup", PlatformSetupGuid, PublishedVariableAttributes, std::move(Setup));
  }

  // Each publication: absent, or stored with up to 63 bytes and attributes 7 or others.
  bool StoredAsPublished = true;
  for (const Publication& Variable : Publications()) {
    const uint8_t Shape = Input.Byte();
    if ((Shape & 0x80) == 0) continue;
    const UINT32 Attributes = (Shape & 0x40) ? (Input.Byte() & PublishedVariableAttributes) : PublishedVariableAttributes;
    StoredAsPublished = StoredAsPublished && Attributes == PublishedVariableAttributes;
    Firmware.PutVariable(Variable.Name, Variable.Guid, Attributes, Input.TakeBytes(Shape & 0x3F));
  }

  Firmware.SetLockProtocolPresent(LockProtocol);
  if (Fault) {
    Firmware.ArmFault(
        FirmwareFault::CallOverall(1 + FaultCall % 72, FaultStatuses[FaultStatus % std::size(FaultStatuses)])
            .MayGoUnfired());
  }
  const EFI_STATUS First = Boot();
  RequireNoLeak("the first boot", RefusedFrees());
  if (Fault || !LockProtocol || !StoredAsPublished) {
    return 0;
  }

  // Any stored content is rewritten, so a clean boot always succeeds and leaves every
  // publication stored as published and locked.
  if (First != EFI_SUCCESS) {
    Finding("a boot without faults on a store of published attributes did not succeed");
  }
  for (const Publication& Variable : Publications()) {
    const StoredVariable* Stored = Firmware.FindVariable(Variable.Name, Variable.Guid);
    if (Stored == nullptr || Stored->Attributes != PublishedVariableAttributes || !Firmware.IsLocked(Variable.Name, Variable.Guid)) {
      Finding("a publication is missing, has other attributes or is not locked after a clean boot");
    }
  }

  // The same settings again: nothing to write.
  Firmware.ResetPlatform();
  if (Boot() != EFI_SUCCESS || Firmware.CallCount(FirmwareService::SetVariable) != 0) {
    Finding("a second boot with the same settings did not succeed without writing");
  }
  RequireNoLeak("the second boot");

  // Whatever was stored before, the content left is what a first boot on an empty store
  // with the same "Setup" publishes.
  std::vector<std::vector<UINT8>> Published;
  for (const Publication& Variable : Publications()) {
    Published.push_back(Firmware.FindVariable(Variable.Name, Variable.Guid)->Data);
  }
  const StoredVariable* Setup = Firmware.FindVariable(u"Setup", PlatformSetupGuid);
  const std::vector<UINT8> SetupData = Setup ? Setup->Data : std::vector<UINT8>();
  const bool HadSetup = Setup != nullptr;
  Firmware.Reset();
  if (HadSetup) Firmware.PutVariable(u"Setup", PlatformSetupGuid, PublishedVariableAttributes, SetupData);
  if (Boot() != EFI_SUCCESS) Finding("a first boot on an empty store did not succeed");
  for (size_t Index = 0; Index < Publications().size(); Index++) {
    const Publication& Variable = Publications()[Index];
    const StoredVariable* Fresh = Firmware.FindVariable(Variable.Name, Variable.Guid);
    if (Fresh == nullptr || Fresh->Data != Published[Index]) {
      Finding("a boot on a used store left other content than a boot on an empty store publishes");
    }
  }
  return 0;
}
