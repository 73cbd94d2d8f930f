// Storage of the two firmware service-table pointers.
#include "platform/service_tables.h"

EFI_BOOT_SERVICES* BootServicesTable = NULL;
EFI_RUNTIME_SERVICES* RuntimeServicesTable = NULL;
