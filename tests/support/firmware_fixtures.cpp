// The shared test fixtures and the every-allocation sweep (see firmware_fixtures.h).
#include "tests/support/firmware_fixtures.h"

#include <string>
#include <vector>

// Resets the simulated firmware before a test and turns armed faults that never fired into
// failures after it. The firmware is one shared instance, so whatever a test leaves there reaches
// the next one. The sweep at the end reruns a scenario with a different allocation failing each
// time.
void ExpectEveryArmedFaultFired() {
  for (const std::string& Fault : SimulatedFirmware::Instance().TakeUnfiredFaults()) {
    ADD_FAILURE() << "a fault the test armed never fired: " << Fault;
  }
}

void FirmwareTest::SetUp() {
  Firmware().Reset();
  Firmware().TakeUnfiredFaults();  // each test answers for its own faults only
}

void FirmwareTest::TearDown() { ExpectEveryArmedFaultFired(); }

void BackendTest::SetUp() {
  PrepareBackend(Backend());
  Firmware().TakeUnfiredFaults();
}

void BackendTest::TearDown() { ExpectEveryArmedFaultFired(); }

size_t FailEachAllocationInTurn(const std::function<void(size_t Failing)>& Run,
                                const std::function<void()>& Prepare) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  auto Start = [&] {
    Firmware.Reset();
    if (Prepare) Prepare();
    return Firmware.AllocationCount();
  };
  const size_t Prepared = Start();
  Run(0);
  if (testing::Test::HasFatalFailure()) {
    return 0;
  }
  // Subtracting the preparation's share leaves the allocations of Run alone: a total of 5 with 2
  // from Prepare gives three passes, failing 1, 2 and 3.
  const size_t Allocations = Firmware.AllocationCount() - Prepared;
  for (size_t Failing = 1; Failing <= Allocations; Failing++) {
    SCOPED_TRACE("allocation " + std::to_string(Failing) + " of " + std::to_string(Allocations) + " fails");
    Start();
    Firmware.ArmFault(FirmwareFault::Allocation(Failing));
    Run(Failing);
  }
  return Allocations;
}
