// What the two firmware test helper images share: the lock provider's event log, which
// it publishes as a protocol for the probe to read, and the GUIDs both look up.
#pragma once
#include "platform/uefi.h"

// The device path protocol every handle with a device path carries.
extern const EFI_GUID DevicePathProtocolGuid;  // 09576E91-6D3F-11D2-8E39-00A0C969723B
// The lock provider's event log (a HelperEventLog interface, on the lock protocol's handle).
extern const EFI_GUID HelperEventLogGuid;      // 19029867-5B6B-4145-A710-5E861110C059

enum HelperEventKind : UINT32 {
  HelperSetVariablePassedOn = 1,  // SetVariable handed to the firmware; Status is its answer
  HelperSetVariableRefused = 2,   // SetVariable of a locked variable; Status is Write Protected
  HelperRequestToLock = 3,        // RequestToLock; Status is what the provider answered
};

#define HelperEventNameCapacity 64  // name characters kept, terminator included

// One call the lock provider saw. A longer name is cut to its first 63 characters.
struct HelperEvent {
  UINT32 Kind;  // a HelperEventKind
  UINT32 Attributes;
  UINT64 DataSize;
  EFI_STATUS Status;
  EFI_GUID VendorGuid;
  CHAR16 Name[HelperEventNameCapacity];
};

// The calls in the order they came. Entries holds Capacity events; Count goes on
// counting when it is full, so Count > Capacity says that events were dropped.
struct HelperEventLog {
  UINT64 Count;
  UINT64 Capacity;
  HelperEvent* Entries;
};

// Characters of Name before its NUL, at most Maximum (NULL counts as empty).
UINTN HelperNameLength(const CHAR16* Name, UINTN Maximum);

// Copies Name (cut to HelperEventNameCapacity - 1 characters) and the GUID into Event.
void HelperRecordName(HelperEvent* Event, const CHAR16* Name, const EFI_GUID* VendorGuid);
