// Benchmarks of the image code's hot paths, on the host build: the print engine,
// AppendFormatted's growth, node parsing and formatting, and a whole boot.
#include <benchmark/benchmark.h>

#include "devpath/devpath.h"
#include "driver/entry.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"

namespace {

void BM_FormatIntoNumbers(benchmark::State& State) {
  CHAR8 Buffer[128];
  UINT64 Value = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(FormatInto(Buffer, sizeof Buffer, 0, "%d %08X %,lu %-6x|", static_cast<int>(Value),
                                        static_cast<unsigned>(Value), Value * 977, static_cast<unsigned>(Value)));
    Value += 12345;
  }
}
BENCHMARK(BM_FormatIntoNumbers);

void BM_FormatIntoGuid(benchmark::State& State) {
  const EFI_GUID Guid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
  CHAR16 Buffer[64];
  for (auto _ : State) {
    benchmark::DoNotOptimize(FormatInto(Buffer, 64, PrintFormatWide | PrintOutputWide, u"%g", &Guid));
  }
}
BENCHMARK(BM_FormatIntoGuid);

// Many small appends to one buffer: the growth rule keeps reallocations rare.
void BM_AppendFormattedRun(benchmark::State& State) {
  SimulatedFirmware::Instance().Reset();
  for (auto _ : State) {
    PathTextBuffer Buffer = {};
    for (int Index = 0; Index < State.range(0); Index++) {
      AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)/", Index & 0x1F, Index & 7);
    }
    SimulatedFirmware::Instance().BootServices()->FreePool(Buffer.Text);
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AppendFormattedRun)->Arg(8)->Arg(64)->Arg(512);

// One node text parsed and printed back, for a few node kinds.
void BM_NodeRoundTrip(benchmark::State& State, const char16_t* Name, const char16_t* Parameters) {
  SimulatedFirmware::Instance().Reset();
  NodeParser Parser = FindNodeParser(NodeParserTable, Name);
  std::u16string Text(Parameters);
  for (auto _ : State) {
    std::u16string Writable = Text;
    EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Writable.data());
    PathTextBuffer Buffer = {};
    FindNodeFormatter(NodeFormatterTable, Node->Type, Node->SubType)(&Buffer, Node, FALSE, FALSE);
    SimulatedFirmware::Instance().BootServices()->FreePool(Node);
    SimulatedFirmware::Instance().BootServices()->FreePool(Buffer.Text);
  }
}
BENCHMARK_CAPTURE(BM_NodeRoundTrip, Pci, u"Pci", u"0x1F,0x2");
BENCHMARK_CAPTURE(BM_NodeRoundTrip, HD, u"HD", u"1,GPT,05AD34BA-6F02-4214-952E-4DA0398E2BB9,0x800,0x100000");
BENCHMARK_CAPTURE(BM_NodeRoundTrip, IPv6, u"IPv6", u"fe80::1,TCP,Static,fe80::2,64,fe80::fe");
BENCHMARK_CAPTURE(BM_NodeRoundTrip, AcpiAdr, u"AcpiAdr", u"1,2,3,4,5,6,7,8");

// A whole boot on a fresh store: eleven variables created, locked, marker installed.
void BM_FirstBoot(benchmark::State& State) {
  for (auto _ : State) {
    SimulatedFirmware::Instance().Reset();
    benchmark::DoNotOptimize(DriverImageEntry(nullptr, SimulatedFirmware::Instance().SystemTable()));
  }
}
BENCHMARK(BM_FirstBoot);

}  // namespace
