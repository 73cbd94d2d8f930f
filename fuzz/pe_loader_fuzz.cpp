// Fuzzes the PE32+ loader on any file: the check, then for an accepted image the mapping,
// relocation and protection, and what the accepted layout promises (no empty section,
// every data directory in one section, relocation blocks inside their directory, no two
// relocated fields overlapping). The entry point of a fuzzed image is never called; every
// mapping is gone when the iteration ends.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/pe/pe_image.h"

namespace {

uint64_t Read64(const uint8_t* Bytes) {
  uint64_t Value = 0;
  for (int Index = 7; Index >= 0; Index--) Value = Value << 8 | Bytes[Index];
  return Value;
}
uint32_t Read32(const std::vector<uint8_t>& Bytes, uint64_t Offset) {
  if (Offset + 4 > Bytes.size()) Finding("a header field of an accepted image lies past its memory");
  return Bytes[Offset] | Bytes[Offset + 1] << 8 | Bytes[Offset + 2] << 16 | static_cast<uint32_t>(Bytes[Offset + 3]) << 24;
}

// True when [Rva, Rva + Length) lies in one section's memory; with Length 0, when Rva lies
// in a section or at its end.
bool InSection(const PeLayout& Layout, uint64_t Rva, uint64_t Length) {
  for (const PeSection& Section : Layout.Sections) {
    if (Rva >= Section.VirtualAddress && Rva + Length <= uint64_t{Section.VirtualAddress} + Section.MemorySize) {
      return true;
    }
  }
  return false;
}

// What an accepted layout promises: everything it names lies inside the image.
void CheckLayout(const PeLayout& Layout) {
  if (Layout.SizeOfImage == 0 || Layout.SizeOfImage > PeMaxImageSize) Finding("SizeOfImage out of bounds");
  if (Layout.Memory.size() != Layout.SizeOfImage) Finding("Memory is not SizeOfImage bytes");
  if (Layout.SizeOfHeaders > Layout.SizeOfImage) Finding("headers beyond the image");
  if (Layout.Machine != 0x8664 || Layout.Subsystem != 11) {
    Finding("an image the loader says it refuses was accepted");
  }
  bool EntryInCode = false;
  for (const PeSection& Section : Layout.Sections) {
    uint64_t End = uint64_t{Section.VirtualAddress} + Section.MemorySize;
    if (End > Layout.SizeOfImage) Finding("section " + Section.Name + " beyond the image");
    if (Section.Protection == PeProtection::ReadExecute && Layout.EntryPoint >= Section.VirtualAddress &&
        Layout.EntryPoint < End) {
      EntryInCode = true;
    }
  }
  if (!EntryInCode) Finding("entry point outside every executable section");
  for (uint32_t Rva : Layout.Dir64Relocations) {
    if (uint64_t{Rva} + 8 > Layout.SizeOfImage) Finding("relocation beyond the image");
    if (!InSection(Layout, Rva, 8)) Finding("a relocated field outside every section");
    // Wrapping arithmetic, as the loader's: a pointer below ImageBase lands far outside.
    if (!InSection(Layout, Read64(&Layout.Memory[Rva]) - Layout.ImageBase, 0)) {
      Finding("a relocated pointer outside every section");
    }
  }
  // The headers are part of the image's memory: the base relocation directory (entry 5)
  // must be there and not empty.
  const uint32_t Optional = Read32(Layout.Memory, 0x3C) + 24;
  if (Read32(Layout.Memory, Optional + 108) <= 5 || Read32(Layout.Memory, Optional + 112 + 5 * 8 + 4) == 0) {
    Finding("an image without base relocations was accepted");
  }
  for (const PeExport& Export : Layout.Exports) {
    if (Export.Rva >= Layout.SizeOfImage) Finding("export " + Export.Name + " beyond the image");
    if (!InSection(Layout, Export.Rva, 1)) Finding("export " + Export.Name + " outside every section");
  }
  for (const PeSection& Section : Layout.Sections) {
    if (Section.MemorySize == 0) Finding("an empty section (VirtualSize 0) was accepted");
    if (Section.FileSize > Section.MemorySize) Finding("section " + Section.Name + " holds more file bytes than memory");
  }
  // Every data directory but the certificate table (a file offset) lies in one section's
  // memory; the export and relocation directories, which the loader reads, in the part
  // of it that came from the file.
  const uint32_t Directories = Read32(Layout.Memory, Optional + 108);
  for (uint32_t Index = 0; Index < 16 && Index < Directories; Index++) {
    const uint32_t Rva = Read32(Layout.Memory, Optional + 112 + Index * 8);
    const uint32_t Size = Read32(Layout.Memory, Optional + 112 + Index * 8 + 4);
    if (Index == 4 || Size == 0) continue;
    const PeSection* Holder = nullptr;
    for (const PeSection& Section : Layout.Sections) {
      if (Rva >= Section.VirtualAddress && uint64_t{Rva} + Size <= uint64_t{Section.VirtualAddress} + Section.MemorySize) {
        Holder = &Section;
      }
    }
    if (Holder == nullptr) Finding("data directory " + std::to_string(Index) + " outside every section");
    if ((Index == 0 || Index == 5) && uint64_t{Rva} + Size > uint64_t{Holder->VirtualAddress} + Holder->FileSize) {
      Finding("data directory " + std::to_string(Index) + " past its section's bytes from the file");
    }
  }
  // The relocation blocks, walked again: each lies inside the directory, and the DIR64
  // entries they hold are the fields the layout rebases, none overlapping another.
  const uint32_t RelocRva = Read32(Layout.Memory, Optional + 112 + 5 * 8);
  const uint64_t RelocEnd = uint64_t{RelocRva} + Read32(Layout.Memory, Optional + 112 + 5 * 8 + 4);
  size_t Dir64 = 0;
  for (uint64_t Block = RelocRva; Block < RelocEnd;) {
    if (Block + 8 > RelocEnd) Finding("a relocation block header past its directory was accepted");
    const uint32_t BlockSize = Read32(Layout.Memory, Block + 4);
    if (BlockSize < 8 || Block + BlockSize > RelocEnd) Finding("a relocation block running past its directory was accepted");
    for (uint64_t Entry = Block + 8; Entry + 2 <= Block + BlockSize; Entry += 2) {
      Dir64 += (Layout.Memory[Entry + 1] >> 4) == 10;
    }
    Block += BlockSize;
  }
  if (Dir64 != Layout.Dir64Relocations.size()) Finding("the layout's relocations are not the directory's DIR64 entries");
  std::vector<uint32_t> Fields = Layout.Dir64Relocations;
  std::sort(Fields.begin(), Fields.end());
  for (size_t Index = 1; Index < Fields.size(); Index++) {
    if (Fields[Index] - Fields[Index - 1] < 8) Finding("two relocated fields overlap");
  }
}

// True when the page holding Address is mapped in this process.
bool PageIsMapped(const void* Address) {
  uintptr_t Page = reinterpret_cast<uintptr_t>(Address) & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  unsigned char Resident;
  return mincore(reinterpret_cast<void*>(Page), 1, &Resident) == 0 || errno != ENOMEM;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> File(Data, Data + Size);  // exactly the file, so a read past it is seen
  std::span<const uint8_t> Bytes(File.data(), File.size());
  std::string Error;
  std::optional<PeLayout> Layout = CheckPeImage(Bytes, &Error);
  if (!Layout) {
    RequireOneLine(Error, "CheckPeImage");
    return 0;
  }
  CheckLayout(*Layout);

  const uint8_t* Base = nullptr;
  {
    std::string LoadError;
    std::optional<LoadedImage> Image = LoadPeImage(Bytes, &LoadError);
    if (!Image) {
      Finding("LoadPeImage refused an image CheckPeImage accepted: " + LoadError);
    }
    Base = Image->Base();
    if (reinterpret_cast<uint64_t>(Base) == Layout->ImageBase) Finding("mapped at its ImageBase: relocations skipped");
    if (Image->Layout().Exports.size() != Layout->Exports.size()) Finding("the loaded image lost exports");
    for (size_t Index = 0; Index < Layout->Exports.size(); Index++) {
      const PeExport& Export = Layout->Exports[Index];
      size_t First = 0;  // a name exported twice is found at its first entry
      while (Layout->Exports[First].Name != Export.Name) First++;
      if (First == Index && Image->Export(Export.Name) != Base + Export.Rva) {
        Finding("export " + Export.Name + " at the wrong address");
      }
    }
    // Every rebased pointer now points into the mapped image (or just past a section).
    for (uint32_t Rva : Layout->Dir64Relocations) {
      const uint64_t Pointer = Read64(Base + Rva);
      if (Pointer < reinterpret_cast<uint64_t>(Base) || Pointer - reinterpret_cast<uint64_t>(Base) > Layout->SizeOfImage) {
        Finding("a rebased pointer leads outside the mapped image");
      }
    }
    if (Layout->SizeOfHeaders > 0) {
      volatile uint8_t FirstByte = Base[0];  // the headers are mapped readable
      if (FirstByte != File[0]) Finding("the mapped headers differ from the file");
    }
  }
  if (PageIsMapped(Base)) Finding("the image is still mapped after its LoadedImage was destroyed");
  return 0;
}
