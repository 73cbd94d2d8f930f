// The image entry point.
#pragma once
#include "platform/uefi.h"

// Keeps the system table's boot-services and runtime-services pointers, runs the
// regulatory publisher and returns its status unchanged. The image handle is not used.
extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
