// Whole device paths: a corpus of boot paths as machines hold them, converted from text
// to bytes and from bytes to text, reported as bytes of text per second. Beside them, the
// same path bytes in a plain hexadecimal encoding into UTF-16 text, the lower bound for
// any bytes-to-text conversion: two table look-ups per byte into a new text per path, as
// the converter hands back a new text per path.
#include <vector>

#include "bench/bench_support.h"

namespace {

const std::vector<std::u16string> BootPaths = {
    // SATA disk, GPT partition, the removable-media loader.
    u"PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/"
    u"HD(1,GPT,05AD34BA-6F02-4214-952E-4DA0398E2BB9,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI",
    // NVMe behind a root port, an operating system's loader.
    u"PciRoot(0x0)/Pci(0x1D,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-25-38-5B-71-B0-37-D4)/"
    u"HD(2,GPT,7E3F1A2B-9C4D-4E5F-8A6B-1C2D3E4F5A6B,0x100800,0x3A38000)/\\EFI\\os\\grubx64.efi",
    // USB stick on a hub, MBR partition.
    u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/USB(0x1,0x0)/HD(1,MBR,0x12345678,0x800,0x3A3000)",
    // Network boot over IPv4 and over IPv6.
    u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(00A0C9112233,0x1)/"
    u"IPv4(0.0.0.0,UDP,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)",
    u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(00A0C9112233,0x1)/"
    u"IPv6(FE80:0000:0000:0000:0000:0000:0000:0001,TCP,Static,FE80:0000:0000:0000:0000:0000:0000:0002,0x40,"
    u"FE80:0000:0000:0000:0000:0000:0000:FFFE)/Uri(http://boot.example.com/netboot.efi)",
    // Firmware-volume applications.
    u"Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(462CAA21-7614-4503-836E-8AB6F4662331)",
    u"MemoryMapped(0xB,0xFF000000,0xFFFFFFFF)/FvFile(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)",
    // Optical drive and a legacy entry.
    u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/CDROM(0x1,0x10,0x20)",
    u"BBS(0x80,Disk,0x0)",
};

struct ConvertedPath {
  std::u16string Text;
  std::vector<uint8_t> Bytes;
};

// Every corpus path in both forms, checked to go from text to bytes and back unchanged.
std::vector<ConvertedPath> ConvertCorpus(const PathTextTables& Tables) {
  std::vector<ConvertedPath> Corpus;
  for (const std::u16string& Text : BootPaths) {
    TextToPathResult Path = TextToDevicePath(Tables, Text);
    if (!Path.Ok) {
      StopBenchmarks("a corpus path does not parse: " + Path.Error);
    }
    PathToTextResult Back = DevicePathToText(Tables, Path.Path.data(), Path.Path.size(), false, false);
    if (!Back.Ok || Back.Text != Text) {
      StopBenchmarks("a corpus path does not print back as its text");
    }
    Corpus.push_back({Text, Path.Path});
  }
  return Corpus;
}

int64_t PathBytes(const std::vector<ConvertedPath>& Corpus) {
  int64_t Bytes = 0;
  for (const ConvertedPath& Path : Corpus) {
    Bytes += static_cast<int64_t>(Path.Bytes.size());
  }
  return Bytes;
}

int64_t TextBytes(const std::vector<ConvertedPath>& Corpus) {
  int64_t Bytes = 0;
  for (const ConvertedPath& Path : Corpus) {
    Bytes += static_cast<int64_t>(Path.Text.size() * sizeof(char16_t));
  }
  return Bytes;
}

// Converts every corpus path once per iteration with Convert(Tables, Path).
template <typename ConvertPath>
void MeasureCorpus(benchmark::State& State, ConvertPath Convert) {
  QuietFirmware();
  PathTextTables Tables = LinkedPathTextTables();
  std::vector<ConvertedPath> Corpus = ConvertCorpus(Tables);
  for (auto _ : State) {
    for (const ConvertedPath& Path : Corpus) {
      benchmark::DoNotOptimize(Convert(Tables, Path));
    }
  }
  State.SetBytesProcessed(State.iterations() * TextBytes(Corpus));
  State.counters["paths"] = static_cast<double>(Corpus.size());
  State.counters["path_bytes"] = static_cast<double>(PathBytes(Corpus));
}

void BM_PathTextToBytes(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables& Tables, const ConvertedPath& Path) {
    return TextToDevicePath(Tables, Path.Text);
  });
}
BENCHMARK(BM_PathTextToBytes)->Name("Path/text_to_bytes");

void BM_PathBytesToText(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables& Tables, const ConvertedPath& Path) {
    return DevicePathToText(Tables, Path.Bytes.data(), Path.Bytes.size(), false, false);
  });
}
BENCHMARK(BM_PathBytesToText)->Name("Path/bytes_to_text");

// Every corpus path's bytes as hexadecimal text, two UTF-16 characters per byte.
void BM_PathBytesToHex(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables&, const ConvertedPath& Path) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    std::u16string Text(2 * Path.Bytes.size(), u'\0');
    for (size_t Index = 0; Index < Path.Bytes.size(); Index++) {
      Text[2 * Index] = Digits[Path.Bytes[Index] >> 4];
      Text[2 * Index + 1] = Digits[Path.Bytes[Index] & 0xF];
    }
    return Text;
  });
}
BENCHMARK(BM_PathBytesToHex)->Name("Path/bytes_to_hex");

}  // namespace
