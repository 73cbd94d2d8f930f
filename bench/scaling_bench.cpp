// How the cost grows with the input: each long input at 1x, 4x and 16x its base size,
// with the time per unit (address, byte, server, character or append) as items per
// second. bench/report lays the three sizes side by side; flat means linear.
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/common/hex_text.h"

namespace {

// "Name(p,p,...)" with Count parameters made by Parameter(Index).
template <typename MakeParameter>
std::u16string ListText(const char16_t* Name, int64_t Count, MakeParameter Parameter) {
  std::u16string Text = std::u16string(Name) + u"(";
  for (int64_t Index = 0; Index < Count; Index++) {
    if (Index != 0) {
      Text += u',';
    }
    Text += Parameter(Index);
  }
  return Text + u")";
}

// ASCII text as 16-bit text.
std::u16string Widen(const std::string& Text) {
  return std::u16string(Text.begin(), Text.end());
}

std::u16string AcpiAdrText(int64_t Count) {
  return ListText(u"AcpiAdr", Count, [](int64_t Index) { return Widen(HexNumber(0x80010100u + Index)); });
}

// A hardware node of a subtype without a formatter of its own, so it prints and parses
// in the generic form with Bytes bytes of data.
std::u16string GenericText(int64_t Bytes) {
  std::vector<UINT8> Data;
  for (int64_t Index = 0; Index < Bytes; Index++) {
    Data.push_back(static_cast<UINT8>(0x10 + (Index * 7) % 0xF0));
  }
  return u"HardwarePath(0x7F," + Widen(HexOfBytes(Data)) + u")";
}

std::u16string DnsText(int64_t Servers) {
  return ListText(u"Dns", Servers, [](int64_t Index) {
    return Widen("10." + std::to_string(Index / 65536 % 256) + "." + std::to_string(Index / 256 % 256) + "." +
                 std::to_string(Index % 256));
  });
}

std::u16string UriText(int64_t Characters) {
  std::u16string Text = u"Uri(http://boot.example.com/";
  while (Text.size() < static_cast<size_t>(Characters) + 4) {
    Text += u"images/";
  }
  Text.resize(static_cast<size_t>(Characters) + 4);
  return Text + u")";
}

// Parses the node text made for State.range(0) units, once per iteration, after checking
// once that the node prints back as that text.
void ParseScaled(benchmark::State& State, std::u16string (*MakeText)(int64_t)) {
  QuietFirmware();
  std::u16string Expected = MakeText(State.range(0));
  NodeText Text = SplitNodeText(Expected);
  ReleasePool(ParseCheckedNode(Text, Expected));
  std::u16string Scratch;
  AllocationCounter Allocations;
  for (auto _ : State) {
    EFI_DEVICE_PATH_PROTOCOL* Node = ParseNode(Text, Scratch);
    benchmark::DoNotOptimize(Node);
    ReleasePool(Node);
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
  Allocations.Report(State);  // per node
}

// Prints the node that the text made for State.range(0) units parses to, after checking
// once that it prints back as that text.
void FormatScaled(benchmark::State& State, std::u16string (*MakeText)(int64_t)) {
  QuietFirmware();
  std::u16string Expected = MakeText(State.range(0));
  EFI_DEVICE_PATH_PROTOCOL* Node = ParseCheckedNode(SplitNodeText(Expected), Expected);
  for (auto _ : State) {
    PathTextBuffer Buffer = {};
    AppendNodeText(&Buffer, Node);
    benchmark::DoNotOptimize(Buffer.Text);
    ReleasePool(Buffer.Text);
  }
  ReleasePool(Node);
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

// State.range(0) appends of one node's text to one buffer.
void BM_TextBufferAppends(benchmark::State& State) {
  QuietFirmware();
  AllocationCounter Allocations;
  for (auto _ : State) {
    PathTextBuffer Buffer = {};
    for (int64_t Index = 0; Index < State.range(0); Index++) {
      AppendFormatted(&Buffer, u"Pci(0x%x,0x%x)/", static_cast<UINT32>(Index & 0x1F), static_cast<UINT32>(Index & 7));
    }
    benchmark::DoNotOptimize(Buffer.Text);
    ReleasePool(Buffer.Text);
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
  Allocations.Report(State, static_cast<double>(State.range(0)));  // per append
}

// A 16-bit format of State.range(0) characters (device path text, with "%%" now and
// then) printed into a buffer of the engine's largest size.
void BM_LongFormat(benchmark::State& State) {
  const std::u16string Piece = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/%%/";
  std::u16string Format;
  while (Format.size() < static_cast<size_t>(State.range(0))) {
    Format += Piece;
  }
  Format.resize(static_cast<size_t>(State.range(0)));
  if (Format.back() == u'%') {
    Format.back() = u'/';
  }
  std::vector<CHAR16> Output(PrintMaximumLength);
  QuietFirmware();
  AllocationCounter Allocations;
  for (auto _ : State) {
    benchmark::DoNotOptimize(
        FormatInto(Output.data(), Output.size(), PrintFormatWide | PrintOutputWide, Format.c_str()));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
  Allocations.Report(State);  // per format
}

void Sizes(benchmark::internal::Benchmark* Benchmark, int64_t Base) {
  Benchmark->Arg(Base)->Arg(4 * Base)->Arg(16 * Base);
}

int RegisterScaling() {
  struct ScaledNode {
    const char* Name;
    std::u16string (*MakeText)(int64_t);
    int64_t Base;
  };
  const ScaledNode Nodes[] = {
      {"acpi_adr_addresses", AcpiAdrText, 1000},
      {"generic_node_bytes", GenericText, 2048},
      {"dns_servers", DnsText, 250},
      {"uri_characters", UriText, 4000},
  };
  for (const ScaledNode& Node : Nodes) {
    Sizes(benchmark::RegisterBenchmark((std::string("Scale/") + Node.Name + "/text_to_node").c_str(), ParseScaled,
                                       Node.MakeText),
          Node.Base);
    Sizes(benchmark::RegisterBenchmark((std::string("Scale/") + Node.Name + "/node_to_text").c_str(), FormatScaled,
                                       Node.MakeText),
          Node.Base);
  }
  Sizes(benchmark::RegisterBenchmark("Scale/text_buffer_appends/append", BM_TextBufferAppends), 1000);
  Sizes(benchmark::RegisterBenchmark("Scale/format_characters/print", BM_LongFormat), 62500);
  return 0;
}

const int Registered = RegisterScaling();

}  // namespace
