// The host backend: the image code linked into the test program.
#include "tests/support/library_backends.h"

#include "driver/entry.h"
#include "host/firmware/simulated_firmware.h"

namespace {

const LibraryBackend HostBackend = {"host", DriverImageEntry, NodeFormatterTable, NodeParserTable,
                                    GenericTypeNameTable};

std::vector<const LibraryBackend*>& Backends() {
  static std::vector<const LibraryBackend*> All = {&HostBackend};
  return All;
}

}  // namespace

void RegisterLibraryBackend(const LibraryBackend* Backend) { Backends().push_back(Backend); }

const std::vector<const LibraryBackend*>& LibraryBackends() { return Backends(); }

void PrepareBackend(const LibraryBackend& Backend) {
  // Reset() points the linked-in image code at the simulated firmware. A loaded image
  // keeps the pointers its entry point stored, which stay valid: the firmware's tables
  // live as long as the process.
  SimulatedFirmware::Instance().Reset();
}
