// The image entry point.
#include "driver/entry.h"

#include "platform/service_tables.h"
#include "regulatory/publisher.h"

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  // The firmware guarantees both tables to a boot-service driver; they are not checked.
  BootServicesTable = SystemTable->BootServices;
  RuntimeServicesTable = SystemTable->RuntimeServices;
  return PublishRegulatoryVariables();
}
