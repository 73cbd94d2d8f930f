// Writes each fuzz target's seed corpus, mostly from the node vectors under
// tests/vectors/: fuzz_seed_corpus OUTPUT_DIR makes OUTPUT_DIR/<target>/ for every target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devpath/devpath.h"
#include "tests/support/node_vectors.h"

namespace {

namespace fs = std::filesystem;

void WriteSeed(const fs::path& Directory, size_t Number, const std::vector<uint8_t>& Bytes) {
  fs::create_directories(Directory);
  std::ofstream(Directory / ("seed-" + std::to_string(Number)), std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_corpus OUTPUT_DIR\n");
    return 2;
  }
  fs::path Output = Argv[1];
  std::vector<NodeVector> Vectors = ReadNodeVectors(NodeVectorDirectory());
  size_t Number = 0;
  for (const NodeVector& Vector : Vectors) {
    Number++;
    size_t Open = Vector.Text.find('(');
    size_t Close = Vector.Text.rfind(')');
    if (Open != std::string::npos && Close != std::string::npos && Close > Open) {
      std::string Name = Vector.Text.substr(0, Open);
      for (size_t Index = 0; Index < NodeParserCount; Index++) {
        if (std::u16string(NodeParserTable[Index].Name) == std::u16string(Name.begin(), Name.end())) {
          std::vector<uint8_t> Seed = {static_cast<uint8_t>(Index), 0};
          std::vector<uint8_t> Parameters = Bytes(Vector.Text.substr(Open + 1, Close - Open - 1));
          Seed.insert(Seed.end(), Parameters.begin(), Parameters.end());
          WriteSeed(Output / "node_parsers_fuzz", Number, Seed);
        }
      }
    }
    if (Vector.Node && Vector.Node->size() >= 4) {
      const std::vector<uint8_t>& Node = *Vector.Node;
      uint8_t Selector = 0xFF;
      for (size_t Index = 0; Index < NodeFormatterCount; Index++) {
        if (NodeFormatterTable[Index].Type == Node[0] && NodeFormatterTable[Index].SubType == Node[1]) {
          Selector = static_cast<uint8_t>(Index);
        }
      }
      uint8_t Flags = static_cast<uint8_t>((Vector.DisplayOnly ? 1 : 0) | (Vector.AllowShortcuts ? 2 : 0));
      std::vector<uint8_t> Seed = {Flags, Selector, Node[0], Node[1]};
      Seed.insert(Seed.end(), Node.begin() + 4, Node.end());
      WriteSeed(Output / "node_formatters_fuzz", Number, Seed);
    }
  }

  const char* ToolkitTexts[] = {"a,,b", "  0x1F", "\t0x1F", "000x1F", "18446744073709551616", "12abc", "0aFF",
                                "E0C14753-F9BE-11D2-9A0C-0090273FC14D", "192.168.0.1/24", "10.0.0.1/33/1",
                                "fe80::1", "::ffff:1.2.3.4", "1:2:3:4:5:6:7:8", "::/64", "1::2::3"};
  for (uint8_t Routine = 0; Routine < 11; Routine++) {
    for (const char* Text : ToolkitTexts) {
      std::vector<uint8_t> Seed = {Routine, 8};
      std::vector<uint8_t> Rest = Bytes(Text);
      Seed.insert(Seed.end(), Rest.begin(), Rest.end());
      WriteSeed(Output / "toolkit_fuzz", ++Number, Seed);
    }
  }

  const char* Formats[] = {"Pci(0x%x,0x%x)", "%-8d|%08X|%+x|% d", "%,d %lu %lld", "%a %s %g %t %r", "%.3s%5.2a%*d",
                           "%c%c%c%04X", "line\nbreak\r\n%\n", "%p %lx %%", "%", "%5q%i", "%.*s"};
  for (uint8_t Mode = 0; Mode < 8; Mode++) {
    for (const char* Format : Formats) {
      std::vector<uint8_t> Seed = {Mode, 40, 1, 2, 3};
      for (char C : std::string(Format)) {
        Seed.push_back(static_cast<uint8_t>(C));
        if (Mode & 1) Seed.push_back(0);  // a 16-bit format character
      }
      WriteSeed(Output / "print_engine_fuzz", ++Number, Seed);
    }
  }
  std::printf("seed corpora written under %s\n", Output.c_str());
  return 0;
}
