// The driver's whole boot on the simulated firmware: the first boot on an empty store
// (eleven variables written and locked) and an unchanged boot (every publication already
// stored as it would be written, so nothing is written). Counters give the firmware
// calls of one boot and the variables it wrote.
#include "bench/bench_support.h"
#include "driver/entry.h"

namespace {

// Boots once per iteration after Prepare (untimed) has set the machine up, and checks
// that every boot succeeded and wrote ExpectedWrites variables.
template <typename PrepareMachine>
void MeasureBoots(benchmark::State& State, PrepareMachine Prepare, size_t ExpectedWrites) {
  SimulatedFirmware& Firmware = QuietFirmware();
  size_t Calls = 0;
  size_t Writes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Prepare(Firmware);
    State.ResumeTiming();
    if (DriverImageEntry(nullptr, Firmware.SystemTable()) != EFI_SUCCESS) {
      StopBenchmarks("a boot failed");
    }
    Calls = Firmware.CallCount();
    Writes = Firmware.CallCount(FirmwareService::SetVariable);
    if (Writes != ExpectedWrites) {
      StopBenchmarks("a boot wrote " + std::to_string(Writes) + " variables, not " + std::to_string(ExpectedWrites));
    }
  }
  State.counters["firmware_calls"] = static_cast<double>(Calls);
  State.counters["variables_written"] = static_cast<double>(Writes);
}

void BM_FirstBoot(benchmark::State& State) {
  MeasureBoots(
      State,
      [](SimulatedFirmware& Firmware) {
        Firmware.Reset();  // an empty store
        Firmware.EnableCallLog(false);
      },
      11);
}
BENCHMARK(BM_FirstBoot)->Name("Driver/first_boot");

void BM_UnchangedBoot(benchmark::State& State) {
  bool Published = false;
  MeasureBoots(
      State,
      [&Published](SimulatedFirmware& Firmware) {
        if (!Published) {
          // The boot before the measured ones publishes everything.
          DriverImageEntry(nullptr, Firmware.SystemTable());
          Published = true;
        }
        Firmware.ResetPlatform();  // variables stay, locks end, counts start again
      },
      0);
}
BENCHMARK(BM_UnchangedBoot)->Name("Driver/unchanged_boot");

}  // namespace
