// The GUIDs and name helpers the firmware test helper images share.
#include "tests/firmware/images/helper_protocols.h"

#include "base/memory.h"

// Fills log events from caller arguments that may be NULL or overlong, measuring the name before
// copying it.
const EFI_GUID DevicePathProtocolGuid = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
const EFI_GUID HelperEventLogGuid = {0x19029867, 0x5B6B, 0x4145, {0xA7, 0x10, 0x5E, 0x86, 0x11, 0x10, 0xC0, 0x59}};

// A result equal to Maximum means no NUL was found within that range; NameFits relies on this.
UINTN HelperNameLength(const CHAR16* Name, UINTN Maximum) {
  UINTN Length = 0;
  while (Name != NULL && Length < Maximum && Name[Length] != 0) {
    Length++;
  }
  return Length;
}

void HelperRecordName(HelperEvent* Event, const CHAR16* Name, const EFI_GUID* VendorGuid) {
  // Leaves room for the NUL: a 70-character name gives 63, terminated at Name[63].
  UINTN Length = HelperNameLength(Name, HelperEventNameCapacity - 1);
  CopyBytes(Event->Name, Name, Length * sizeof(CHAR16));
  Event->Name[Length] = 0;
  if (VendorGuid != NULL) {
    CopyBytes(&Event->VendorGuid, VendorGuid, sizeof(EFI_GUID));
  } else {
    // Rejected calls with a NULL GUID are logged too.
    ZeroBytes(&Event->VendorGuid, sizeof(EFI_GUID));
  }
}
