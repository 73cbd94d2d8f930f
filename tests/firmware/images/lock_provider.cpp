// The lock provider: a boot-service driver that gives U-Boot, which has no variable-lock
// protocol of its own, one that really locks. It installs the protocol, records every
// RequestToLock, and wraps the runtime services' SetVariable so that a locked name and
// vendor GUID answer EFI_WRITE_PROTECTED; every call it sees goes into an event log that
// it installs as a protocol of its own for the probe to print.
#include "base/memory.h"
#include "platform/guids.h"
#include "platform/service_tables.h"
#include "tests/firmware/images/helper_protocols.h"

namespace {

constexpr UINTN LockCapacity = 64;
constexpr UINTN EventCapacity = 256;

struct LockedVariable {
  EFI_GUID VendorGuid;
  CHAR16 Name[HelperEventNameCapacity];
};

// Everything the provider keeps, in one block of pool that stays after the entry returns.
struct LockProviderState {
  VARIABLE_LOCK_PROTOCOL Lock;
  HelperEventLog Log;
  UINTN LockCount;
  LockedVariable Locked[LockCapacity];
  HelperEvent Events[EventCapacity];
};

LockProviderState* State = NULL;
EFI_SET_VARIABLE FirmwareSetVariable = NULL;

bool SameName(const CHAR16* First, const CHAR16* Second) {
  for (UINTN Index = 0; Index < HelperEventNameCapacity; Index++) {
    if (First[Index] != Second[Index]) {
      return false;
    }
    if (First[Index] == 0) {
      return true;
    }
  }
  return false;
}

bool IsLocked(const CHAR16* Name, const EFI_GUID* VendorGuid) {
  for (UINTN Index = 0; Index < State->LockCount; Index++) {
    if (SameName(State->Locked[Index].Name, Name) &&
        CompareBytes(&State->Locked[Index].VendorGuid, VendorGuid, sizeof(EFI_GUID)) == 0) {
      return true;
    }
  }
  return false;
}

void LogEvent(UINT32 Kind, const CHAR16* Name, const EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize,
              EFI_STATUS Status) {
  if (State->Log.Count < EventCapacity) {
    HelperEvent* Event = &State->Events[State->Log.Count];
    Event->Kind = Kind;
    Event->Attributes = Attributes;
    Event->DataSize = DataSize;
    Event->Status = Status;
    HelperRecordName(Event, Name, VendorGuid);
  }
  State->Log.Count++;
}

// A name the lock table cannot hold whole would lock a different, shorter name.
bool NameFits(const CHAR16* Name) {
  return HelperNameLength(Name, HelperEventNameCapacity) < HelperEventNameCapacity;
}

EFI_STATUS EFIAPI RequestToLock(const VARIABLE_LOCK_PROTOCOL* This, const CHAR16* Name, const EFI_GUID* VendorGuid) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Name == NULL || VendorGuid == NULL || Name[0] == 0) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!NameFits(Name)) {
    Status = EFI_UNSUPPORTED;
  } else if (!IsLocked(Name, VendorGuid)) {
    if (State->LockCount == LockCapacity) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      LockedVariable* Entry = &State->Locked[State->LockCount++];
      CopyBytes(&Entry->VendorGuid, VendorGuid, sizeof(EFI_GUID));
      CopyBytes(Entry->Name, Name, (HelperNameLength(Name, HelperEventNameCapacity) + 1) * sizeof(CHAR16));
    }
  }
  LogEvent(HelperRequestToLock, Name, VendorGuid, 0, 0, Status);
  return Status;
}

EFI_STATUS EFIAPI SetVariableUnderLock(const CHAR16* Name, const EFI_GUID* VendorGuid, UINT32 Attributes,
                                       UINTN DataSize, const void* Data) {
  if (Name != NULL && VendorGuid != NULL && IsLocked(Name, VendorGuid)) {
    LogEvent(HelperSetVariableRefused, Name, VendorGuid, Attributes, DataSize, EFI_WRITE_PROTECTED);
    return EFI_WRITE_PROTECTED;
  }
  EFI_STATUS Status = FirmwareSetVariable(Name, VendorGuid, Attributes, DataSize, Data);
  LogEvent(HelperSetVariablePassedOn, Name, VendorGuid, Attributes, DataSize, Status);
  return Status;
}

}  // namespace

// Installs the variable-lock protocol and the event log on a new handle, then puts the
// lock in front of SetVariable and makes the runtime services table's CRC32 match its
// new contents. Returns success, and the driver stays resident; or the first failing
// status, with nothing installed when the protocols could not be. A second load finds
// the first one's log and answers EFI_ACCESS_DENIED, leaving the first one in charge.
extern "C" EFI_STATUS EFIAPI LockProviderEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  BootServicesTable = SystemTable->BootServices;
  RuntimeServicesTable = SystemTable->RuntimeServices;
  void* Existing = NULL;
  if (!EFI_ERROR(BootServicesTable->LocateProtocol(&HelperEventLogGuid, NULL, &Existing))) {
    return EFI_ACCESS_DENIED;
  }
  State = static_cast<LockProviderState*>(PoolAllocate(sizeof(LockProviderState)));
  if (State == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroBytes(State, sizeof(LockProviderState));
  State->Lock.RequestToLock = RequestToLock;
  State->Log.Capacity = EventCapacity;
  State->Log.Entries = State->Events;

  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = BootServicesTable->InstallMultipleProtocolInterfaces(
      &Handle, &VariableLockProtocolGuid, static_cast<void*>(&State->Lock), &HelperEventLogGuid,
      static_cast<void*>(&State->Log), static_cast<const EFI_GUID*>(NULL));
  if (EFI_ERROR(Status)) {
    FreePool(State);
    return Status;
  }

  FirmwareSetVariable = RuntimeServicesTable->SetVariable;
  RuntimeServicesTable->SetVariable = SetVariableUnderLock;
  RuntimeServicesTable->Hdr.CRC32 = 0;
  UINT32 Crc32 = 0;
  Status = BootServicesTable->CalculateCrc32(RuntimeServicesTable, RuntimeServicesTable->Hdr.HeaderSize, &Crc32);
  RuntimeServicesTable->Hdr.CRC32 = Crc32;
  return Status;
}
