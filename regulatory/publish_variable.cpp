// Publishing one UEFI variable: compare with the stored content, write if different, lock.
#include "regulatory/publish_variable.h"

#include "base/memory.h"
#include "platform/guids.h"
#include "platform/service_tables.h"

namespace {

// Reads the stored variable into Scratch (Size bytes) and says whether a write is needed.
// Returns EFI_SUCCESS with the decision, or the read error that ends the publication.
EFI_STATUS NeedsWrite(UINTN Size, const CHAR16* Name, const EFI_GUID* VendorGuid, const void* Data,
                      void* Scratch, BOOLEAN* WriteNeeded) {
  UINTN StoredSize = Size;
  EFI_STATUS Status = RuntimeServicesTable->GetVariable(Name, VendorGuid, NULL, &StoredSize, Scratch);
  if (Status == EFI_NOT_FOUND || Status == EFI_BUFFER_TOO_SMALL) {
    // Missing, or longer than the new content and therefore different.
    *WriteNeeded = TRUE;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only content of exactly the new length can be equal; a shorter or empty stored
  // variable must be rewritten, or a truncated value would be locked in place.
  *WriteNeeded = StoredSize != Size || CompareBytes(Scratch, Data, Size) != 0;
  return EFI_SUCCESS;
}

EFI_STATUS WriteAndLock(UINTN Size, const CHAR16* Name, const EFI_GUID* VendorGuid, const void* Data,
                        void* Scratch) {
  BOOLEAN WriteNeeded = FALSE;
  EFI_STATUS Status = NeedsWrite(Size, Name, VendorGuid, Data, Scratch, &WriteNeeded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (WriteNeeded) {
    Status = RuntimeServicesTable->SetVariable(Name, VendorGuid, PublishedVariableAttributes, Size, Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Located anew for every variable: the interface is not kept between calls.
  void* Interface = NULL;
  Status = BootServicesTable->LocateProtocol(&VariableLockProtocolGuid, NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A firmware that answers without an error but hands back no interface has not found
  // the protocol either; calling through the NULL would crash the boot.
  if (Interface == NULL) {
    return EFI_NOT_FOUND;
  }
  const VARIABLE_LOCK_PROTOCOL* Lock = static_cast<const VARIABLE_LOCK_PROTOCOL*>(Interface);
  return Lock->RequestToLock(Lock, Name, VendorGuid);
}

}  // namespace

EFI_STATUS PublishVariable(UINTN Size, const CHAR16* Name, const EFI_GUID* VendorGuid, const void* Data) {
  void* Scratch = PoolAllocate(Size);
  if (Scratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroBytes(Scratch, Size);
  EFI_STATUS Status = WriteAndLock(Size, Name, VendorGuid, Data, Scratch);
  FreePool(Scratch);
  return Status;
}
