// The two firmware service tables: the image's only way into the firmware.
#pragma once
#include "platform/uefi.h"

// Set once by DriverImageEntry from the system table, before any other code of the
// image runs; every firmware call of the image goes through one of these.
extern EFI_BOOT_SERVICES* BootServicesTable;
extern EFI_RUNTIME_SERVICES* RuntimeServicesTable;
