// The host backend: the image code linked into the test program.
#include "tests/support/library_backends.h"

#include "driver/entry.h"
#include "host/firmware/simulated_firmware.h"

namespace {

const LibraryBackend HostBackend = {"host", DriverImageEntry, NodeFormatterTable, NodeParserTable,
                                    GenericTypeNameTable};

}  // namespace

const std::vector<const LibraryBackend*>& LibraryBackends() {
  static const std::vector<const LibraryBackend*> All = [] {
    std::vector<const LibraryBackend*> Backends = {&HostBackend};
    if (const LibraryBackend* Image = ImageBackend()) {
      Backends.push_back(Image);
    }
    return Backends;
  }();
  return All;
}

void PrepareBackend(const LibraryBackend& Backend) {
  // Reset() points the linked-in image code at the simulated firmware. A loaded image
  // keeps the pointers its entry point stored, which stay valid: the firmware's tables
  // live as long as the process.
  SimulatedFirmware::Instance().Reset();
}
