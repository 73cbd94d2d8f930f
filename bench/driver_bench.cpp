// The driver's whole boot on the simulated firmware: the first boot on an empty store
// (eleven variables written and locked) and an unchanged boot (every publication already
// stored as it would be written, so nothing is written). Counters give the firmware
// calls of one boot and the variables it wrote.
#include "bench/bench_support.h"
#include "driver/entry.h"

namespace {

void ReportBoot(benchmark::State& State, size_t Calls, size_t Writes) {
  State.counters["firmware_calls"] = static_cast<double>(Calls);
  State.counters["variables_written"] = static_cast<double>(Writes);
}

EFI_STATUS Boot(SimulatedFirmware& Firmware) {
  return DriverImageEntry(nullptr, Firmware.SystemTable());
}

void BM_FirstBoot(benchmark::State& State) {
  SimulatedFirmware& Firmware = QuietFirmware();
  size_t Calls = 0;
  size_t Writes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Firmware.Reset();
    Firmware.EnableCallLog(false);
    State.ResumeTiming();
    if (Boot(Firmware) != EFI_SUCCESS) {
      StopBenchmarks("the first boot failed");
    }
    Calls = Firmware.CallCount();
    Writes = Firmware.CallCount(FirmwareService::SetVariable);
  }
  if (Writes != 11) {
    StopBenchmarks("the first boot did not write the eleven variables");
  }
  ReportBoot(State, Calls, Writes);
}
BENCHMARK(BM_FirstBoot)->Name("Driver/first_boot");

void BM_UnchangedBoot(benchmark::State& State) {
  SimulatedFirmware& Firmware = QuietFirmware();
  if (Boot(Firmware) != EFI_SUCCESS) {
    StopBenchmarks("the first boot failed");
  }
  size_t Calls = 0;
  size_t Writes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Firmware.ResetPlatform();  // variables stay, locks end, counts start again
    State.ResumeTiming();
    if (Boot(Firmware) != EFI_SUCCESS) {
      StopBenchmarks("the unchanged boot failed");
    }
    Calls = Firmware.CallCount();
    Writes = Firmware.CallCount(FirmwareService::SetVariable);
  }
  if (Writes != 0) {
    StopBenchmarks("the unchanged boot wrote a variable");
  }
  ReportBoot(State, Calls, Writes);
}
BENCHMARK(BM_UnchangedBoot)->Name("Driver/unchanged_boot");

}  // namespace
