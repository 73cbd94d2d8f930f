// Whole device paths: a corpus of boot paths as machines hold them, converted from text
// to bytes and from bytes to text, reported as bytes of text per second. Beside them, the
// same path bytes in a plain hexadecimal encoding into UTF-16 text, the lower bound for
// any bytes-to-text conversion: two table look-ups per byte into a new text per path, as
// the converter hands back a new text per path.
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/boot_path_corpus.h"

namespace {

struct ConvertedPath {
  std::u16string Text;
  std::vector<uint8_t> Bytes;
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
