// Whole device paths: a corpus of boot paths as machines hold them, converted from text
// to bytes and from bytes to text, reported as bytes of text per second. Beside them, the
// same path bytes in a plain hexadecimal encoding into UTF-16 text, the lower bound for
// any bytes-to-text conversion: two table look-ups per byte into a new text per path, as
// the converter hands back a new text per path; and the plain decoding of that text back
// into new bytes, the same bound for text to bytes. The simulated firmware's own cost of
// one pool block, a host cost in every figure above, is measured on its own.
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/boot_path_corpus.h"

namespace {

struct ConvertedPath {
  std::u16string Text;
  std::vector<uint8_t> Bytes;
  std::u16string Hex;  // the bytes as two upper-case hexadecimal digits each
};

// Every corpus path in both forms, checked to go from text to bytes and back unchanged.
std::vector<ConvertedPath> ConvertCorpus(const PathTextTables& Tables) {
  std::vector<ConvertedPath> Corpus;
  for (const std::u16string& Text : BootPathCorpus) {
    TextToPathResult Path = TextToDevicePath(Tables, Text);
    if (!Path.Ok) {
      StopBenchmarks("a corpus path does not parse: " + Path.Error);
    }
    PathToTextResult Back = DevicePathToText(Tables, Path.Path.data(), Path.Path.size(), false, false);
    if (!Back.Ok || Back.Text != Text) {
      StopBenchmarks("a corpus path does not print back as its text");
    }
    std::u16string Hex;
    for (uint8_t Byte : Path.Path) {
      Hex += u"0123456789ABCDEF"[Byte >> 4];
      Hex += u"0123456789ABCDEF"[Byte & 0xF];
    }
    Corpus.push_back({Text, Path.Path, Hex});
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

// The growths of the block a conversion hands back, followed through the call log: a
// growth allocates the new block and then, as its very next pool call, frees the old one
// (PoolReallocate), so from the block the result holds the chain leads back to the first
// block. Stops the run when the result's block is not one the conversion allocated.
size_t GrowthsOf(const std::vector<FirmwareCall>& Calls, const void* Result) {
  // The most recent allocation before End that returned Block, or End when there is none.
  auto AllocationOf = [&Calls](const void* Block, size_t End) {
    for (size_t Index = End; Index-- > 0;) {
      if (Calls[Index].Service == FirmwareService::AllocatePool && Calls[Index].Pointer == Block) return Index;
    }
    return End;
  };
  size_t Allocation = AllocationOf(Result, Calls.size());
  if (Allocation == Calls.size()) {
    StopBenchmarks("the block a conversion handed back was not allocated by it");
  }
  size_t Growths = 0;
  while (Allocation + 1 < Calls.size() && Calls[Allocation + 1].Service == FirmwareService::FreePool) {
    size_t Old = AllocationOf(Calls[Allocation + 1].Pointer, Allocation);
    if (Old == Allocation) {
      break;  // the free that follows is of a block from before the conversion: no growth
    }
    Growths++;
    Allocation = Old;
  }
  return Growths;
}

// Growths per path of the text (bytes to text) and of the bytes (text to bytes) each
// corpus path's conversion hands back, with the options the host layer passes.
double TextGrowthsPerPath(const PathTextTables& Tables, const std::vector<ConvertedPath>& Corpus) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  size_t Growths = 0;
  for (const ConvertedPath& Path : Corpus) {
    Firmware.ClearCallLog();
    Firmware.EnableCallLog(true);
    PathTextResult Result;
    ConvertPathToText(&Tables, Path.Bytes.data(), Path.Bytes.size(), PathSinglePath, &Result);
    Firmware.EnableCallLog(false);
    if (Result.Ok != 1) {
      StopBenchmarks("a corpus path does not convert to text");
    }
    Growths += GrowthsOf(Firmware.Calls(), Result.Text);
    ReleasePathText(&Result);
  }
  Firmware.ClearCallLog();
  return static_cast<double>(Growths) / static_cast<double>(Corpus.size());
}

double BytesGrowthsPerPath(const PathTextTables& Tables, const std::vector<ConvertedPath>& Corpus) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  size_t Growths = 0;
  for (const ConvertedPath& Path : Corpus) {
    Firmware.ClearCallLog();
    Firmware.EnableCallLog(true);
    PathBytesResult Result;
    ConvertTextToPath(&Tables, reinterpret_cast<const CHAR16*>(Path.Text.data()), Path.Text.size(), 0, &Result);
    Firmware.EnableCallLog(false);
    if (Result.Ok != 1) {
      StopBenchmarks("a corpus path does not convert to bytes");
    }
    Growths += GrowthsOf(Firmware.Calls(), Result.Bytes);
    ReleasePathBytes(&Result);
  }
  Firmware.ClearCallLog();
  return static_cast<double>(Growths) / static_cast<double>(Corpus.size());
}

// Converts every corpus path once per iteration with Convert(Tables, Path). The pool
// blocks one pass over the corpus allocates, per path, are the counter
// "allocations_per_path" (a text's first block and each growth of it among them).
template <typename ConvertPath>
void MeasureCorpus(benchmark::State& State, ConvertPath Convert) {
  SimulatedFirmware& Firmware = QuietFirmware();
  PathTextTables Tables = LinkedPathTextTables();
  std::vector<ConvertedPath> Corpus = ConvertCorpus(Tables);
  size_t Before = Firmware.CallCount(FirmwareService::AllocatePool);
  for (const ConvertedPath& Path : Corpus) {
    benchmark::DoNotOptimize(Convert(Tables, Path));
  }
  State.counters["allocations_per_path"] =
      static_cast<double>(Firmware.CallCount(FirmwareService::AllocatePool) - Before) / static_cast<double>(Corpus.size());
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
  PathTextTables Tables = LinkedPathTextTables();
  State.counters["growths_per_path"] = BytesGrowthsPerPath(Tables, ConvertCorpus(Tables));
}
BENCHMARK(BM_PathTextToBytes)->Name("Path/text_to_bytes");

// The same with the read-back check devpath parse and the page make: every node printed
// back and compared with its text (the corpus gives no note).
void BM_PathTextToBytesChecked(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables& Tables, const ConvertedPath& Path) {
    TextToPathResult Result = TextToDevicePath(Tables, Path.Text, true);
    if (!Result.Notes.empty()) StopBenchmarks("a corpus path gives a read-back note: " + Result.Notes[0].Text);
    return Result;
  });
}
BENCHMARK(BM_PathTextToBytesChecked)->Name("Path/text_to_bytes_checked");

void BM_PathBytesToText(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables& Tables, const ConvertedPath& Path) {
    return DevicePathToText(Tables, Path.Bytes.data(), Path.Bytes.size(), false, false);
  });
  PathTextTables Tables = LinkedPathTextTables();
  State.counters["growths_per_path"] = TextGrowthsPerPath(Tables, ConvertCorpus(Tables));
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

// Every corpus path's hexadecimal text (as bytes_to_hex writes it, made beforehand)
// decoded back into new bytes.
void BM_PathHexToBytes(benchmark::State& State) {
  MeasureCorpus(State, [](const PathTextTables&, const ConvertedPath& Path) {
    const std::u16string& Text = Path.Hex;
    std::vector<uint8_t> Bytes(Text.size() / 2);
    for (size_t Index = 0; Index < Bytes.size(); Index++) {
      auto Digit = [](char16_t Character) {
        return static_cast<uint8_t>(Character <= u'9' ? Character - u'0' : Character - u'A' + 10);
      };
      Bytes[Index] = static_cast<uint8_t>(Digit(Text[2 * Index]) << 4 | Digit(Text[2 * Index + 1]));
    }
    return Bytes;
  });
}
BENCHMARK(BM_PathHexToBytes)->Name("Path/hex_to_bytes");

// The simulated firmware's own cost of one pool block, allocated and freed through the
// boot-services table as the library does (its fault switches, counts and live-block
// map), beside the same block from malloc and free: what every pool call above adds
// that firmware would not.
void BM_SimulatedPoolBlock(benchmark::State& State) {
  EFI_BOOT_SERVICES* Services = QuietFirmware().BootServices();
  for (auto _ : State) {
    void* Block = nullptr;
    Services->AllocatePool(EfiBootServicesData, 256, &Block);
    benchmark::DoNotOptimize(Block);
    Services->FreePool(Block);
  }
}
BENCHMARK(BM_SimulatedPoolBlock)->Name("Path/pool_block_simulated");

void BM_MallocBlock(benchmark::State& State) {
  for (auto _ : State) {
    void* Block = std::malloc(256);
    benchmark::DoNotOptimize(Block);
    std::free(Block);
  }
}
BENCHMARK(BM_MallocBlock)->Name("Path/pool_block_malloc");

}  // namespace
