// The browser module's firmware: a pool of its own in the module's linear memory and
// the boot-services table through which the library reaches it.
#pragma once
#include "platform/uefi.h"

// Points BootServicesTable at the module's table, whose AllocatePool and FreePool serve
// the pool below; every other member is NULL, as the library calls no other service.
void InstallModuleBootServices();

// Starts a new conversion: every block is released and the pool starts over at the
// base of the heap. FALSE, with nothing reset, when blocks of the last conversion are
// still allocated (a block somebody forgot to free), which the caller reports.
BOOLEAN StartPoolOver();

// Blocks allocated and not yet freed.
UINT64 PoolLiveBlocks();
