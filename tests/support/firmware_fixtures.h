// The fixtures tests share: one for a test on each backend, one for a test of host code
// alone, and the helper that fails each allocation of a run in turn.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/library_backends.h"

// Fails the running test for each fault armed in the simulated firmware since the last
// check that had to fire and never did, naming the fault; forgets them afterwards.
void ExpectEveryArmedFaultFired();

// A test of host code against a fresh simulated firmware. TearDown fails the test when
// a fault it armed never fired, as a scripted fake's final check does.
class FirmwareTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  SimulatedFirmware& Firmware() const { return SimulatedFirmware::Instance(); }
};

// A test that runs once on each backend (instantiate it with
// INSTANTIATE_ON_EVERY_BACKEND). SetUp prepares the backend; TearDown fails the test
// when a fault it armed never fired.
class BackendTest : public testing::TestWithParam<const LibraryBackend*> {
 protected:
  void SetUp() override;
  void TearDown() override;
  const LibraryBackend& Backend() const { return *GetParam(); }
  SimulatedFirmware& Firmware() const { return SimulatedFirmware::Instance(); }
};

// Instantiates the TEST_Ps of Suite (a BackendTest) as Backends/Suite.Name/host and
// Backends/Suite.Name/image.
#define INSTANTIATE_ON_EVERY_BACKEND(Suite) \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, testing::ValuesIn(LibraryBackends()), BackendTestName)

// Fails the k-th allocation, for every k. Resets the simulated firmware and calls
// Run(0) with the pool unhindered, counting the allocations it makes; then for each k
// from 1 to that count resets the firmware again, arms FirmwareFault::Allocation(k) and
// calls Run(k), inside a trace that names k. Prepare, when given, runs after each reset
// and before the fault is armed: what it allocates (a buffer that already holds text,
// say) is neither counted nor failed. Returns the count (0 when the clean run failed
// fatally, which ends the sweep). Resetting is all PrepareBackend does, so Run may call
// into either backend.
size_t FailEachAllocationInTurn(const std::function<void(size_t Failing)>& Run,
                                const std::function<void()>& Prepare = nullptr);
