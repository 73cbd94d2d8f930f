// Node conversion, family by family: nanoseconds per node from text to node and from
// node to text, over nodes typical of each family. Every node is checked once in the
// set-up to print back as its text, so the loop measures working conversions.
#include <array>
#include <vector>

#include "bench/bench_support.h"

namespace {

struct NodeFamily {
  const char* Name;
  std::vector<std::u16string_view> Texts;
};

const std::array<NodeFamily, 6> Families = {{
    {"hardware_acpi",
     {u"PciRoot(0x0)", u"Pci(0x1F,0x2)", u"MemoryMapped(0xB,0xFED00000,0xFED003FF)", u"Acpi(PNP0C0A,0x1)",
      u"AcpiAdr(0x80010100)", u"Ctrl(0x1)"}},
    {"vendor",
     {u"VenHw(05AD34BA-6F02-4214-952E-4DA0398E2BB9)", u"VenMsg(05AD34BA-6F02-4214-952E-4DA0398E2BB9,0102030405)",
      u"VenMedia(05AD34BA-6F02-4214-952E-4DA0398E2BB9)"}},
    {"messaging_storage",
     {u"Sata(0x1,0xFFFF,0x0)", u"NVMe(0x1,01-02-03-04-05-06-07-08)", u"Scsi(0x0,0x0)",
      u"SasEx(0x0000000000005000,0x0000000000000000,0x1,SATA,External,Expanded,0x2)", u"UFS(0x1,0x2)", u"SD(0x3)"}},
    {"messaging_usb_uart",
     {u"USB(0x3,0x0)", u"Uart(115200,8,N,1)", u"UsbHID(0x1234,0x5678,0x1,0x2)", u"UsbMassStorage(0x1,0x2,0x3,0x4)"}},
    {"messaging_network",
     {u"MAC(00A0C9112233,0x1)", u"IPv4(192.168.0.1,TCP,Static,192.168.0.100,192.168.0.254,255.255.255.0)",
      u"Vlan(100)", u"Uri(http://example.com/boot.efi)", u"Dns(192.168.0.1)", u"Wi-Fi(HomeNetwork)"}},
    {"media",
     {u"HD(1,MBR,0x00001234,0x800,0x100000)", u"CDROM(0x1,0x10,0x20)",
      u"Fv(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)", u"FvFile(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)",
      u"Offset(0x1000,0x1FFF)", u"BBS(0x80,Disk,0x0)"}},
}};

// The family's node texts, split for their parsers, each checked to parse and print back.
std::vector<NodeText> SplitFamily(const NodeFamily& Family) {
  std::vector<NodeText> Nodes;
  for (std::u16string_view Text : Family.Texts) {
    Nodes.push_back(SplitNodeText(Text));
    ReleasePool(ParseCheckedNode(Nodes.back(), Text));
  }
  return Nodes;
}

void ParseFamily(benchmark::State& State, const NodeFamily& Family) {
  QuietFirmware();
  std::vector<NodeText> Nodes = SplitFamily(Family);
  std::u16string Scratch;
  AllocationCounter Allocations;
  for (auto _ : State) {
    for (const NodeText& Text : Nodes) {
      EFI_DEVICE_PATH_PROTOCOL* Node = ParseNode(Text, Scratch);
      benchmark::DoNotOptimize(Node);
      ReleasePool(Node);
    }
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Nodes.size()));
  Allocations.Report(State, static_cast<double>(Nodes.size()));
}

void FormatFamily(benchmark::State& State, const NodeFamily& Family) {
  QuietFirmware();
  std::vector<EFI_DEVICE_PATH_PROTOCOL*> Nodes;
  for (std::u16string_view Text : Family.Texts) {
    Nodes.push_back(ParseCheckedNode(SplitNodeText(Text), Text));
  }
  for (auto _ : State) {
    for (const EFI_DEVICE_PATH_PROTOCOL* Node : Nodes) {
      PathTextBuffer Buffer = {};
      AppendNodeText(&Buffer, Node);
      benchmark::DoNotOptimize(Buffer.Text);
      ReleasePool(Buffer.Text);
    }
  }
  for (EFI_DEVICE_PATH_PROTOCOL* Node : Nodes) {
    ReleasePool(Node);
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Nodes.size()));
}

// The simulated firmware's pool, for reference: every parsed node costs one allocation
// and one release of this kind (a host malloc and free plus the pool's bookkeeping).
void BM_PoolAllocateAndFree(benchmark::State& State) {
  SimulatedFirmware& Firmware = QuietFirmware();
  for (auto _ : State) {
    void* Block = nullptr;
    Firmware.BootServices()->AllocatePool(EfiBootServicesData, 24, &Block);
    benchmark::DoNotOptimize(Block);
    Firmware.BootServices()->FreePool(Block);
  }
}
BENCHMARK(BM_PoolAllocateAndFree)->Name("Node/pool_allocate_and_free");

int RegisterNodeFamilies() {
  for (const NodeFamily& Family : Families) {
    benchmark::RegisterBenchmark((std::string("Node/") + Family.Name + "/text_to_node").c_str(), ParseFamily, Family);
    benchmark::RegisterBenchmark((std::string("Node/") + Family.Name + "/node_to_text").c_str(), FormatFamily, Family);
  }
  return 0;
}

const int Registered = RegisterNodeFamilies();

}  // namespace
