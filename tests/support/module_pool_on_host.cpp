// The browser module's pool counter for its converter run on the host: the simulated
// firmware's refused allocations stand in for the module pool's.
#include "host/firmware/simulated_firmware.h"
#include "web/module/module_pool.h"

UINT64 PoolRefusedAllocations() { return SimulatedFirmware::Instance().RefusedAllocationCount(); }
