// Writes each fuzz target's seed corpus, mostly from the node vectors under
// tests/vectors/: fuzz_seed_corpus OUTPUT_DIR [IMAGE] makes OUTPUT_DIR/<target>/ for every
// target; the PE loader's seeds are IMAGE (a built regulatory.efi) and damaged copies.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "devpath/devpath.h"
#include "host/firmware/efivarfs_store.h"
#include "host/pathtext/load_option.h"
#include "tests/support/load_option_bytes.h"
#include "tests/support/node_vectors.h"

namespace {

namespace fs = std::filesystem;

void WriteSeed(const fs::path& Directory, size_t Number, const std::vector<uint8_t>& Bytes) {
  fs::create_directories(Directory);
  std::ofstream(Directory / ("seed-" + std::to_string(Number)), std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

void Append(std::vector<uint8_t>* To, const std::vector<uint8_t>& Bytes) { To->insert(To->end(), Bytes.begin(), Bytes.end()); }

void AppendWide(std::vector<uint8_t>* To, const std::string& Text) {
  for (char C : Text) {
    To->push_back(static_cast<uint8_t>(C));
    To->push_back(0);
  }
}

const std::vector<uint8_t> EndOfPath = {0x7F, 0xFF, 0x04, 0x00};
const std::vector<uint8_t> EndOfInstance = {0x7F, 0x01, 0x04, 0x00};

// One directory entry of the store target's input: kind, name, contents.
void AppendStoreEntry(std::vector<uint8_t>* Seed, uint8_t Kind, const std::string& Name,
                      const std::vector<uint8_t>& Contents) {
  Seed->push_back(Kind);
  Seed->push_back(static_cast<uint8_t>(Name.size()));
  Append(Seed, Bytes(Name));
  Seed->push_back(static_cast<uint8_t>(Contents.size()));
  Append(Seed, Contents);
}

std::string VariableFile(const std::u16string& Name, const EFI_GUID& Guid) {
  std::string FileName, Error;
  if (!VariableFileName(Name, Guid, &FileName, &Error)) {
    std::fprintf(stderr, "fuzz_seed_corpus: no file name for a seed variable: %s\n", Error.c_str());
    std::exit(1);
  }
  return FileName;
}

std::optional<std::vector<uint8_t>> ReadFile(const fs::path& Path) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(Stream), {});
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2 && Argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seed_corpus OUTPUT_DIR [IMAGE]\n");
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

  // Whole-path texts: each vector's text alone, neighbours joined into one instance and
  // into two, and handmade texts for the splitter's own rules.
  std::vector<std::string> PathTexts;
  for (size_t Index = 0; Index < Vectors.size(); Index++) {
    PathTexts.push_back(Vectors[Index].Text);
    if (Index + 1 < Vectors.size()) {
      PathTexts.push_back(Vectors[Index].Text + "/" + Vectors[Index + 1].Text);
      PathTexts.push_back("/" + Vectors[Index].Text + "," + Vectors[Index + 1].Text);
    }
  }
  for (const char* Text : {"", "/", "//", ",", "PciRoot(0x0)/Pci(0x1F,0x2)/\\EFI\\a.efi", "PCIROOT(0)/pci(1,2)",
                           "Pci(0x1,0x2", "Pci)(", "a(b", "((()))", "Unknown(1)", "Dns()", "\\EFI\\BOOT\\BOOTX64.EFI",
                           "A/B,C,,D", "Pci(1,2)junk/Pci(3,4)", "Path(1,1,0100)/Msg(0xB,00)"}) {
    PathTexts.push_back(Text);
  }
  for (const std::string& Text : PathTexts) {
    for (uint8_t Mode : {0, 1}) {
      std::vector<uint8_t> Seed = {Mode};
      if (Mode & 1) {
        AppendWide(&Seed, Text);
      } else {
        Append(&Seed, Bytes(Text));
      }
      WriteSeed(Output / "text_to_path_fuzz", ++Number, Seed);
    }
  }

  // Whole paths: each vector's node ended, two nodes in one instance, two instances,
  // a node cut short, and a path without its end.
  std::vector<std::vector<uint8_t>> Nodes;
  for (const NodeVector& Vector : Vectors) {
    if (Vector.Node && Vector.Node->size() >= 4) Nodes.push_back(*Vector.Node);
  }
  for (size_t Index = 0; Index < Nodes.size(); Index++) {
    const std::vector<uint8_t>& Next = Nodes[(Index + 1) % Nodes.size()];
    std::vector<std::vector<uint8_t>> Paths(4);
    Append(&Paths[0], Nodes[Index]);
    Append(&Paths[0], EndOfPath);
    Append(&Paths[1], Nodes[Index]);
    Append(&Paths[1], Next);
    Append(&Paths[1], EndOfPath);
    Append(&Paths[2], Nodes[Index]);
    Append(&Paths[2], EndOfInstance);
    Append(&Paths[2], Next);
    Append(&Paths[2], EndOfPath);
    Append(&Paths[3], Nodes[Index]);  // no end-of-path node
    for (size_t Path = 0; Path < Paths.size(); Path++) {
      std::vector<uint8_t> Seed = {static_cast<uint8_t>((Index + Path) & 3)};  // both flags in turn
      Append(&Seed, Paths[Path]);
      WriteSeed(Output / "path_to_text_fuzz", ++Number, Seed);
      WriteSeed(Output / "path_nodes_fuzz", ++Number, Seed);
    }
  }

  // Boot entries: load options with one path, two paths, optional data, an empty
  // description, a description without its 0, a list longer than the record; the same
  // as efivarfs files; BootOrder files of every small length.
  std::vector<uint8_t> BootPath = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,
                                   0x01, 0x01, 0x06, 0x00, 0x02, 0x1F};
  Append(&BootPath, EndOfPath);
  std::vector<uint8_t> TwoPaths = BootPath;
  Append(&TwoPaths, Nodes.empty() ? EndOfPath : Nodes.front());
  Append(&TwoPaths, EndOfPath);
  std::vector<std::vector<uint8_t>> Options = {
      LoadOptionBytes(1, u"Boot Manager", BootPath, {}),
      LoadOptionBytes(0, u"Two", TwoPaths, {0xDE, 0xAD, 0xBE, 0xEF}),
      LoadOptionBytes(1, u"", EndOfPath, {}),
      LoadOptionBytes(9, u"Bad path", {0x01, 0x01, 0x02, 0x00}, {}),
  };
  std::vector<uint8_t> Unterminated = {1, 0, 0, 0, 4, 0};
  AppendWide(&Unterminated, "Boot");
  Options.push_back(Unterminated);
  std::vector<uint8_t> Overlong = LoadOptionBytes(1, u"Long", BootPath, {});
  Overlong[4] = 0xFF;
  Options.push_back(Overlong);
  for (const std::vector<uint8_t>& Option : Options) {
    for (uint8_t Mode : {0, 4}) {
      std::vector<uint8_t> Seed = {Mode};
      Append(&Seed, Option);
      WriteSeed(Output / "load_option_fuzz", ++Number, Seed);
    }
    std::vector<uint8_t> FileSeed = {1, 7, 0, 0, 0};  // efivarfs attributes, then the option
    Append(&FileSeed, Option);
    WriteSeed(Output / "load_option_fuzz", ++Number, FileSeed);
  }
  for (size_t Length = 0; Length < 12; Length++) {
    std::vector<uint8_t> Seed = {2, 7, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0x00, 0x03};
    Seed.resize(1 + Length);
    WriteSeed(Output / "load_option_fuzz", ++Number, Seed);
  }

  // Stores: published variables, a hidden temporary file, a name without a GUID, an
  // upper-case GUID, a file shorter than its attributes, a subdirectory, links; and
  // file names alone for the name parser.
  const EFI_GUID WifiGuid = {0x92DAAF2F, 0xC02B, 0x455B, {0xB2, 0xEC, 0xF5, 0xA3, 0x59, 0x4F, 0x4A, 0xEA}};
  const EFI_GUID GlobalGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  const std::string Splc = VariableFile(u"SPLC", WifiGuid);
  const std::string BootOrder = VariableFile(u"BootOrder", GlobalGuid);
  const std::string NonAscii = VariableFile(u"Caf\u00E9\u4E2D", WifiGuid);
  const std::string Longest = VariableFile(std::u16string(MaximumVariableFileName - 37, u'V'), WifiGuid);
  std::string UpperCase = Splc;
  for (size_t Index = 5; Index < UpperCase.size(); Index++) UpperCase[Index] = static_cast<char>(std::toupper(UpperCase[Index]));
  const std::vector<uint8_t> SplcFile = {7, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0x30, 0x75, 0, 0};
  const std::vector<uint8_t> OrderFile = {7, 0, 0, 0, 1, 0, 0, 0};
  struct StoreSeed {
    std::vector<std::tuple<uint8_t, std::string, std::vector<uint8_t>>> Entries;
  };
  std::vector<StoreSeed> Stores = {
      {{{0, Splc, SplcFile}, {0, BootOrder, OrderFile}}},
      {{{0, Splc, SplcFile}, {0, "." + Splc + ".tmp", {1, 2}}}},
      {{{0, "SPLC", SplcFile}}},
      {{{0, UpperCase, SplcFile}}},
      {{{0, Splc, {7, 0, 0}}}},
      {{{3, BootOrder, {}}}},
      {{{1, Splc, {}}}},
      {{{0, NonAscii, SplcFile}, {0, Longest, OrderFile}}},
      {{{2, Splc, Bytes(BootOrder)}, {0, BootOrder, OrderFile}}},
      {{{2, Splc, Bytes("dangling")}}},
  };
  for (const StoreSeed& Store : Stores) {
    std::vector<uint8_t> Seed = {0};
    for (const auto& [Kind, Name, Contents] : Store.Entries) AppendStoreEntry(&Seed, Kind, Name, Contents);
    WriteSeed(Output / "efivarfs_store_fuzz", ++Number, Seed);
  }
  WriteSeed(Output / "efivarfs_store_fuzz", ++Number, {2});  // a missing directory
  for (const std::string& Name : {Splc, BootOrder, NonAscii, Longest, UpperCase, std::string("SPLC"),
                                  std::string("-") + Splc.substr(5), "." + Splc, Splc + "x", std::string("a\\b") + Splc.substr(4)}) {
    std::vector<uint8_t> Seed = {1};
    Append(&Seed, Bytes(Name));
    WriteSeed(Output / "efivarfs_store_fuzz", ++Number, Seed);
  }

  // The driver's boot: an empty store; "Setup" of the size the platform writes, of a
  // shorter size and longer; a fault at a few calls; no lock protocol; every publication
  // stored short, then stored with other attributes.
  const std::vector<std::vector<uint8_t>> Boots = {
      {0}, {4, 0, 0, 0x36, 0x0D}, {4, 0, 0, 0xB0, 0x04}, {4, 0, 0, 0x00, 0x10}, {2, 0, 0}, {2, 5, 0}, {2, 40, 6},
      {1}, {3, 12, 5},
  };
  for (const std::vector<uint8_t>& Seed : Boots) WriteSeed(Output / "driver_boot_fuzz", ++Number, Seed);
  for (uint8_t Shape : {uint8_t{0x84}, uint8_t{0xC4}}) {
    std::vector<uint8_t> Seed = {0, 0, 0};
    for (int Variable = 0; Variable < 11; Variable++) {
      Seed.push_back(Shape);
      if (Shape & 0x40) Seed.push_back(3);
      Append(&Seed, {1, 2, 3, 4});
    }
    WriteSeed(Output / "driver_boot_fuzz", ++Number, Seed);
  }

  // The PE loader: the built image, copies cut short at the header boundaries and in
  // the middle, and copies with one header byte changed at every fourth offset of the
  // first 1 KiB (signatures, machine, magic, counts, sizes, directories, sections).
  if (Argc == 3) {
    std::optional<std::vector<uint8_t>> Image = ReadFile(Argv[2]);
    if (!Image || Image->empty()) {
      std::fprintf(stderr, "fuzz_seed_corpus: %s: cannot read the image\n", Argv[2]);
      return 1;
    }
    WriteSeed(Output / "pe_loader_fuzz", ++Number, *Image);
    for (size_t Length : {size_t{0}, size_t{2}, size_t{0x40}, size_t{0x80}, size_t{0x100}, size_t{0x200},
                          size_t{0x400}, Image->size() / 2, Image->size() - 1}) {
      if (Length >= Image->size()) continue;
      WriteSeed(Output / "pe_loader_fuzz", ++Number, std::vector<uint8_t>(Image->begin(), Image->begin() + Length));
    }
    for (size_t Offset = 0; Offset < 0x400 && Offset < Image->size(); Offset += 4) {
      std::vector<uint8_t> Patched = *Image;
      Patched[Offset] ^= 0xFF;
      WriteSeed(Output / "pe_loader_fuzz", ++Number, Patched);
    }
  } else {
    std::fprintf(stderr, "fuzz_seed_corpus: no image given; the PE loader gets no seeds\n");
  }
  std::printf("seed corpora written under %s\n", Output.c_str());
  return 0;
}
