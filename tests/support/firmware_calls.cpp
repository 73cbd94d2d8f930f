// Builders of expected call descriptions and the table of the eleven publications
// (their default data from the golden table).
#include "tests/support/firmware_calls.h"

#include "host/common/guid_text.h"
#include "platform/guids.h"
#include "tests/support/golden_publications.h"

// Builds the expected text of firmware calls by filling a FirmwareCall record and passing it to
// DescribeCall, so a change in the wording of descriptions needs no change here. ExpectPublication
// strings these texts together in call order for one variable of the table that Publications
// returns. The same table fills the simulated store in StoreDefaultPublications, and ServiceErrors
// supplies the statuses for tests that make calls fail.
std::string ExpectAllocate(UINTN Size, EFI_STATUS Status) {
  FirmwareCall Call;
  Call.Service = FirmwareService::AllocatePool;
  Call.MemoryType = EfiBootServicesData;
  Call.Size = Size;
  Call.Status = Status;
  return DescribeCall(Call);
}

std::string ExpectFree(EFI_STATUS Status) {
  FirmwareCall Call;
  Call.Service = FirmwareService::FreePool;
  Call.Status = Status;
  return DescribeCall(Call);
}

// SizeIn is the capacity the caller offers and SizeOut the value the service leaves in its place,
// so the two differ when the stored data has another length. The bytes read are not part of the
// expectation.
std::string ExpectGet(const std::u16string& Name, const EFI_GUID& Guid, UINTN SizeIn, UINTN SizeOut,
                      EFI_STATUS Status, bool Injected) {
  FirmwareCall Call;
  Call.Service = FirmwareService::GetVariable;
  Call.Name = Name;
  Call.Guids = {Guid};
  Call.Size = SizeIn;
  Call.SizeOut = SizeOut;
  Call.Status = Status;
  Call.Injected = Injected;
  return DescribeCall(Call);
}

// The size is taken from Data and the attributes are fixed at 7, so a write with other attributes
// cannot be expected through this builder. Data of {0x00, 0x02} gives a size of 2.
std::string ExpectSet(const std::u16string& Name, const EFI_GUID& Guid, const std::vector<UINT8>& Data,
                      EFI_STATUS Status, bool Injected) {
  FirmwareCall Call;
  Call.Service = FirmwareService::SetVariable;
  Call.Name = Name;
  Call.Guids = {Guid};
  Call.Attributes = 7;
  Call.Size = Data.size();
  Call.Data = Data;
  Call.Status = Status;
  Call.Injected = Injected;
  return DescribeCall(Call);
}

std::string ExpectLocateLock(EFI_STATUS Status, bool Injected) {
  FirmwareCall Call;
  Call.Service = FirmwareService::LocateProtocol;
  Call.Guids = {VariableLockProtocolGuid};
  Call.Status = Status;
  Call.Injected = Injected;
  return DescribeCall(Call);
}

std::string ExpectLock(const std::u16string& Name, const EFI_GUID& Guid, EFI_STATUS Status, bool Injected) {
  FirmwareCall Call;
  Call.Service = FirmwareService::RequestToLock;
  Call.Name = Name;
  Call.Guids = {Guid};
  Call.Status = Status;
  Call.Injected = Injected;
  return DescribeCall(Call);
}

std::string ExpectInstallMarker(EFI_STATUS Status, bool Injected) {
  FirmwareCall Call;
  Call.Service = FirmwareService::InstallMultipleProtocolInterfaces;
  // A null handle on entry asks the firmware to create a new one. The single GUID pairs with a
  // null interface because the protocol's presence alone is the signal.
  Call.HandleWasNull = true;
  Call.Guids = {RegulatoryPublishedGuid};
  Call.Interfaces = {nullptr};
  Call.Status = Status;
  Call.Injected = Injected;
  return DescribeCall(Call);
}

// Works on finished text, so it also serves ExpectAllocate and ExpectFree, which have no Injected
// parameter.
std::string Injected(std::string Described) { return Described + " injected"; }

const std::vector<Publication>& Publications() {
  static const std::vector<Publication> All = [] {
    std::vector<Publication> Built;
    for (const GoldenPublication& Golden : GoldenPublications(GoldenSetup::Defaults)) {
      bool Wireless = SameGuid(Golden.Guid, WirelessVendorGuid);
      Built.push_back({std::u16string(Golden.Name.begin(), Golden.Name.end()), Golden.Guid, Golden.Data,
                       Golden.Name + (Wireless ? "/Wi-Fi" : "/Bluetooth")});
    }
    return Built;
  }();
  return All;
}

// Data.size() serves as both the allocation size and the read's capacity, because one buffer of
// the new data's length is expected for both. With two bytes of Data the list starts with an
// allocation of 2 and a read offering 2, and has six calls with the write or five without it.
std::vector<std::string> ExpectPublication(const Publication& Variable, const std::vector<UINT8>& Data,
                                           UINTN StoredSizeOut, EFI_STATUS ReadStatus, bool Write) {
  std::vector<std::string> Calls = {ExpectAllocate(Data.size()),
                                    ExpectGet(Variable.Name, Variable.Guid, Data.size(), StoredSizeOut, ReadStatus)};
  if (Write) {
    Calls.push_back(ExpectSet(Variable.Name, Variable.Guid, Data));
  }
  // The lock is expected whether or not a write came before it, and the buffer is freed last.
  Calls.push_back(ExpectLocateLock());
  Calls.push_back(ExpectLock(Variable.Name, Variable.Guid));
  Calls.push_back(ExpectFree());
  return Calls;
}

std::string ExpectSetupRead(EFI_STATUS Status, UINTN SizeOut) {
  return ExpectGet(u"Setup", PlatformSetupGuid, 3382, SizeOut, Status);
}

void StoreDefaultPublications(SimulatedFirmware& Firmware) {
  for (const Publication& Variable : Publications()) {
    Firmware.PutVariable(Variable.Name, Variable.Guid, 7, Variable.DefaultData);
  }
}

std::vector<EFI_STATUS> ServiceErrors(FirmwareService Service) {
  // EFI_ENCODE_ERROR sets the high bit that marks a status as an error.
  const EFI_STATUS AlreadyStarted = EFI_ENCODE_ERROR(20);
  switch (Service) {
    case FirmwareService::AllocatePool: return {EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER};
    case FirmwareService::FreePool: return {EFI_INVALID_PARAMETER};
    case FirmwareService::LocateProtocol: return {EFI_INVALID_PARAMETER, EFI_NOT_FOUND};
    case FirmwareService::InstallMultipleProtocolInterfaces:
      return {EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES, AlreadyStarted};
    case FirmwareService::GetVariable:
      return {EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL, EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR, EFI_SECURITY_VIOLATION};
    case FirmwareService::SetVariable:
      return {EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES, EFI_DEVICE_ERROR, EFI_WRITE_PROTECTED,
              EFI_SECURITY_VIOLATION, EFI_NOT_FOUND};
    case FirmwareService::RequestToLock:
      return {EFI_INVALID_PARAMETER, EFI_NOT_FOUND, EFI_ACCESS_DENIED, EFI_OUT_OF_RESOURCES};
  }
  // A service without a case above yields an empty list, so a loop over the result runs zero
  // times.
  return {};
}
