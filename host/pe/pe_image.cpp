// The PE32+ loader: every header and table checked with overflow-safe bounds, then the
// image mapped, rebased and protected in this process.
#include "host/pe/pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "host/common/file_bytes.h"
#include "host/common/hex_text.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/firmware/simulated_firmware.h"

namespace {

// Layout constants of the PE/COFF format (offsets in bytes).
constexpr uint16_t DosSignature = 0x5A4D;        // "MZ"
constexpr uint32_t DosHeaderSize = 64;
constexpr uint32_t DosPeOffsetField = 0x3C;      // e_lfanew
constexpr uint32_t PeSignature = 0x00004550;     // "PE\0\0"
constexpr uint32_t CoffHeaderSize = 20;
constexpr uint16_t MachineX64 = 0x8664;
constexpr uint16_t FileRelocsStripped = 0x0001;
constexpr uint16_t FileExecutableImage = 0x0002;
constexpr uint16_t OptionalMagicPe32Plus = 0x20B;
constexpr uint32_t OptionalFixedSize = 112;      // PE32+ optional header before the directories
constexpr uint32_t DirectoryEntrySize = 8;
// Also the length of Directories_. A header may declare more entries; they must still fit in the
// optional header but are not read.
constexpr uint32_t MaxDirectories = 16;
constexpr uint16_t SubsystemEfiBootServiceDriver = 11;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t MaxSections = 96;
constexpr uint32_t ScnMemExecute = 0x20000000;
constexpr uint32_t ScnMemWrite = 0x80000000;
// Each section gets its own mprotect call, so two sections must not share a page. LoadPeImage
// tests the alignment again against the host's real page size.
constexpr uint32_t MinSectionAlignment = 4096;

constexpr uint32_t DirectoryExport = 0;
constexpr uint32_t DirectoryImport = 1;
constexpr uint32_t DirectoryCertificate = 4;
constexpr uint32_t DirectoryBaseRelocation = 5;
constexpr uint32_t DirectoryDelayImport = 13;

// For messages: what each data directory holds.
constexpr const char* DirectoryNames[] = {
    "export table", "import table", "resource table", "exception table", "certificate table",
    "base relocation table", "debug data", "architecture", "global pointer", "thread-local storage table",
    "load configuration table", "bound import table", "import address table", "delay import descriptor",
    "CLR runtime header", "reserved"};
static_assert(std::size(DirectoryNames) == MaxDirectories);

constexpr uint32_t RelocationBlockHeaderSize = 8;
constexpr uint16_t RelBasedAbsolute = 0;
constexpr uint16_t RelBasedDir64 = 10;

constexpr uint32_t ExportDirectorySize = 40;
constexpr uint32_t MaxExportEntries = 65536;  // ordinals are 16 bits
constexpr uint32_t MaxExportNameLength = 1024;

// True when [Offset, Offset + Length) lies inside [0, Size); never overflows.
bool Fits(uint64_t Offset, uint64_t Length, uint64_t Size) { return Offset <= Size && Length <= Size - Offset; }

// 0 needs its own test because 0 & (0 - 1) is 0 and would pass. 0x1000 & 0x0FFF is 0, while 0x1800
// & 0x17FF leaves 0x1000. AlignUp's mask is right only for values that pass here.
bool IsPowerOfTwo(uint32_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

// Rounds Value up to a multiple of Alignment (a power of two) in 64 bits, where the
// 32-bit inputs cannot overflow.
uint64_t AlignUp(uint64_t Value, uint64_t Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

// Little-endian reads from a byte range whose bounds the caller has checked with Fits.
struct ByteReader {
  // A view, not a copy: a reader over Layout_.Memory must not be used after that vector is resized
  // or moved.
  std::span<const uint8_t> Bytes;

  bool Has(uint64_t Offset, uint64_t Length) const { return Fits(Offset, Length, Bytes.size()); }
  uint8_t U8(uint64_t Offset) const { return Bytes[Offset]; }
  uint16_t U16(uint64_t Offset) const { return ReadLittleEndian16(&Bytes[Offset]); }
  uint32_t U32(uint64_t Offset) const { return ReadLittleEndian32(&Bytes[Offset]); }
  uint64_t U64(uint64_t Offset) const { return ReadLittleEndian64(&Bytes[Offset]); }
};

struct DataDirectory {
  uint32_t Rva = 0;
  uint32_t Size = 0;
};

// One pass over the file; the first failed check stores its message and ends the pass.
class ImageChecker {
 public:
  explicit ImageChecker(std::span<const uint8_t> File) : File_{File} {}

  // The order of the checks matters. CheckHeaders fills the directories, the section table
  // position and the header bytes of Layout_.Memory; CheckSections adds the section data and
  // Layout_.Sections; the later checks read all of these. CheckDirectories must precede the
  // relocation and export checks, which read at directory addresses without testing them again.
  // The layout is moved out on success, so a checker is good for one run.
  std::optional<PeLayout> Run(std::string* Error) {
    if (CheckHeaders() && CheckSections() && CheckEntryPoint() && CheckDirectories() && CheckRelocations() &&
        CheckExports()) {
      return std::move(Layout_);
    }
    if (Error != nullptr) {
      *Error = std::move(Error_);
    }
    return std::nullopt;
  }

 private:
  // Returns false so that a check can store its message and stop in a single return statement.
  bool Fail(std::string Message) {
    Error_ = std::move(Message);
    return false;
  }

  std::string SectionLabel(size_t Index, const std::string& Name) const {
    return "section " + std::to_string(Index) + " (" + EscapeToPrintableAscii(Name) + ")";
  }

  // Proves each range to lie in the file before reading a field from it, so a check cannot move
  // above the one that vouches for its bytes. On success the scalar fields of the layout are set
  // and Memory is a zeroed image with the headers copied in.
  bool CheckHeaders() {
    if (!File_.Has(0, DosHeaderSize)) {
      return Fail("DOS header outside the file: the file is " + std::to_string(File_.Bytes.size()) +
                  " bytes, a DOS header needs " + std::to_string(DosHeaderSize));
    }
    if (File_.U16(0) != DosSignature) {
      return Fail("bad DOS signature: expected \"MZ\" at offset 0");
    }
    // Kept in 64 bits so that the sums built on it below cannot wrap, even for an offset of
    // 0xFFFFFFFF.
    const uint64_t PeOffset = File_.U32(DosPeOffsetField);
    if (!File_.Has(PeOffset, 4 + CoffHeaderSize)) {
      return Fail("PE header outside the file: offset " + HexNumber(PeOffset) + " in a file of " +
                  std::to_string(File_.Bytes.size()) + " bytes");
    }
    if (File_.U32(PeOffset) != PeSignature) {
      return Fail("bad PE signature: expected \"PE\\0\\0\" at offset " + HexNumber(PeOffset));
    }
    const uint64_t Coff = PeOffset + 4;
    Layout_.Machine = File_.U16(Coff + 0);
    if (Layout_.Machine != MachineX64) {
      return Fail("machine " + HexNumber(Layout_.Machine) + " is not x86-64 (0x8664)");
    }
    SectionCount_ = File_.U16(Coff + 2);
    const uint32_t OptionalSize = File_.U16(Coff + 16);
    const uint16_t Characteristics = File_.U16(Coff + 18);
    if (SectionCount_ == 0 || SectionCount_ > MaxSections) {
      return Fail("section count " + std::to_string(SectionCount_) + " is not between 1 and " +
                  std::to_string(MaxSections));
    }
    if ((Characteristics & FileExecutableImage) == 0) {
      return Fail("file characteristics " + HexNumber(Characteristics) + " do not mark an executable image");
    }
    if ((Characteristics & FileRelocsStripped) != 0) {
      return Fail("relocations stripped: the image cannot be moved from its ImageBase");
    }

    const uint64_t Optional = Coff + CoffHeaderSize;
    // Only the 2 bytes of the magic are required at first, so a header of another format is
    // reported by its magic before its size is judged against PE32+.
    if (OptionalSize < 2 || !File_.Has(Optional, OptionalSize)) {
      return Fail("optional header outside the file: " + std::to_string(OptionalSize) + " bytes at offset " +
                  HexNumber(Optional));
    }
    const uint16_t Magic = File_.U16(Optional);
    if (Magic != OptionalMagicPe32Plus) {
      return Fail("optional header magic " + HexNumber(Magic) + " is not PE32+ (0x20B)");
    }
    if (OptionalSize < OptionalFixedSize) {
      return Fail("optional header size " + std::to_string(OptionalSize) + " is too small for PE32+ (" +
                  std::to_string(OptionalFixedSize) + ")");
    }
    Layout_.EntryPoint = File_.U32(Optional + 16);
    Layout_.ImageBase = File_.U64(Optional + 24);
    Layout_.SectionAlignment = File_.U32(Optional + 32);
    const uint32_t FileAlignment = File_.U32(Optional + 36);
    Layout_.SizeOfImage = File_.U32(Optional + 56);
    Layout_.SizeOfHeaders = File_.U32(Optional + 60);
    Layout_.Subsystem = File_.U16(Optional + 68);
    const uint64_t DirectoryCount = File_.U32(Optional + 108);

    if (Layout_.Subsystem != SubsystemEfiBootServiceDriver) {
      return Fail("subsystem " + std::to_string(Layout_.Subsystem) + " is not EFI boot service driver (11)");
    }
    // Sixteen directories need 112 + 16 * 8 = 240 bytes. DirectoryCount is 64 bits wide, so a
    // count of 0xFFFFFFFF cannot wrap to a small product and pass.
    if (OptionalFixedSize + DirectoryCount * DirectoryEntrySize > OptionalSize) {
      return Fail("data directories outside the optional header: " + std::to_string(DirectoryCount) +
                  " entries in " + std::to_string(OptionalSize) + " bytes");
    }
    for (uint32_t Index = 0; Index < MaxDirectories && Index < DirectoryCount; ++Index) {
      const uint64_t Entry = Optional + OptionalFixedSize + Index * DirectoryEntrySize;
      Directories_[Index] = {File_.U32(Entry), File_.U32(Entry + 4)};
    }

    const uint32_t Alignment = Layout_.SectionAlignment;
    if (!IsPowerOfTwo(Alignment) || Alignment < MinSectionAlignment) {
      return Fail("section alignment " + HexNumber(Alignment) + " is not a power of two of at least 4 KiB");
    }
    if (!IsPowerOfTwo(FileAlignment) || FileAlignment > Alignment) {
      return Fail("file alignment " + HexNumber(FileAlignment) +
                  " is not a power of two no larger than the section alignment");
    }
    // Must come before Memory is allocated, because that allocation takes its size straight from
    // this field.
    if (Layout_.SizeOfImage == 0 || Layout_.SizeOfImage > PeMaxImageSize) {
      return Fail("SizeOfImage " + HexNumber(Layout_.SizeOfImage) + " is zero or over the 16 MiB limit");
    }
    // CheckSections compares whole aligned spans with SizeOfImage, and LoadPeImage protects whole
    // spans, so the image has to end on a boundary. With an alignment of 0x1000, 0x5000 passes and
    // 0x5200 does not.
    if (Layout_.SizeOfImage % Alignment != 0) {
      return Fail("SizeOfImage " + HexNumber(Layout_.SizeOfImage) + " is not a multiple of the section alignment " +
                  HexNumber(Alignment));
    }

    // The section headers start after the optional header's declared size, not after the fixed 112
    // bytes, since the directories lie in between.
    SectionTable_ = Optional + OptionalSize;
    const uint64_t TableSize = static_cast<uint64_t>(SectionCount_) * SectionHeaderSize;
    if (!File_.Has(SectionTable_, TableSize)) {
      return Fail("section table outside the file: " + std::to_string(SectionCount_) + " entries at offset " +
                  HexNumber(SectionTable_));
    }
    if (SectionTable_ + TableSize > Layout_.SizeOfHeaders) {
      return Fail("section table outside the headers: it ends at " + HexNumber(SectionTable_ + TableSize) +
                  ", SizeOfHeaders is " + HexNumber(Layout_.SizeOfHeaders));
    }
    if (!File_.Has(0, Layout_.SizeOfHeaders)) {
      return Fail("headers outside the file: SizeOfHeaders " + HexNumber(Layout_.SizeOfHeaders));
    }
    if (Layout_.SizeOfHeaders > Layout_.SizeOfImage) {
      return Fail("headers outside the image: SizeOfHeaders " + HexNumber(Layout_.SizeOfHeaders) + ", SizeOfImage " +
                  HexNumber(Layout_.SizeOfImage));
    }

    // From here on an offset into Memory is an RVA. The zero fill supplies the gaps between
    // sections and whatever part of a section has no raw data.
    Layout_.Memory.assign(Layout_.SizeOfImage, 0);
    std::memcpy(Layout_.Memory.data(), File_.Bytes.data(), Layout_.SizeOfHeaders);
    return true;
  }

  bool CheckSections() {
    const uint64_t Alignment = Layout_.SectionAlignment;
    uint64_t NextFree = AlignUp(Layout_.SizeOfHeaders, Alignment);
    for (uint32_t Index = 0; Index < SectionCount_; ++Index) {
      const uint64_t Header = SectionTable_ + static_cast<uint64_t>(Index) * SectionHeaderSize;
      std::string Name;
      for (uint32_t Char = 0; Char < 8 && File_.U8(Header + Char) != 0; ++Char) {
        Name.push_back(static_cast<char>(File_.U8(Header + Char)));
      }
      const uint32_t VirtualSize = File_.U32(Header + 8);
      const uint32_t Address = File_.U32(Header + 12);
      const uint32_t RawSize = File_.U32(Header + 16);
      const uint32_t RawOffset = File_.U32(Header + 20);
      const uint32_t Flags = File_.U32(Header + 36);
      const std::string Label = SectionLabel(Index, Name);

      // A section of VirtualSize 0 has no memory: the image's code or data there (its
      // entry point, an exported table, variables it writes) would be unmapped.
      const uint32_t MemorySize = VirtualSize;
      if (MemorySize == 0) {
        return Fail(Label + " is empty (VirtualSize 0): what the image places there would have no memory");
      }
      if (Address % Alignment != 0) {
        return Fail(Label + " address " + HexNumber(Address) + " is not aligned to the section alignment " +
                    HexNumber(Alignment));
      }
      if (Address < NextFree) {
        return Fail(Label + " at " + HexNumber(Address) + " overlaps the headers or the section before it");
      }
      const uint64_t Span = AlignUp(MemorySize, Alignment);
      if (!Fits(Address, Span, Layout_.SizeOfImage)) {
        return Fail(Label + " outside the image: " + HexNumber(Address) + " + " + HexNumber(Span) +
                    " passes SizeOfImage " + HexNumber(Layout_.SizeOfImage));
      }
      if (RawSize != 0 && !File_.Has(RawOffset, RawSize)) {
        return Fail(Label + " raw data outside the file: " + HexNumber(RawSize) + " bytes at offset " +
                    HexNumber(RawOffset) + " in a file of " + HexNumber(File_.Bytes.size()) + " bytes");
      }
      if ((Flags & ScnMemWrite) != 0 && (Flags & ScnMemExecute) != 0) {
        return Fail(Label + " is both writable and executable");
      }

      PeProtection Protection = PeProtection::ReadOnly;
      if ((Flags & ScnMemExecute) != 0) {
        Protection = PeProtection::ReadExecute;
      } else if ((Flags & ScnMemWrite) != 0) {
        Protection = PeProtection::ReadWrite;
      }
      const uint32_t Copied = RawSize < MemorySize ? RawSize : MemorySize;
      if (Copied != 0) {
        std::memcpy(Layout_.Memory.data() + Address, File_.Bytes.data() + RawOffset, Copied);
      }
      Layout_.Sections.push_back({Name, Address, MemorySize, Flags, Protection, Copied});
      NextFree = Address + Span;
    }
    return true;
  }

  // The section whose memory holds [Rva, Rva + Length), or NULL.
  const PeSection* SectionHolding(uint64_t Rva, uint64_t Length) const {
    for (const PeSection& Section : Layout_.Sections) {
      // The first comparison keeps the subtraction from wrapping. A Length of 0 also accepts the
      // address just behind the last byte: for a section at 0x1000 with 0x200 bytes, 0x1200 passes
      // with Length 0 and fails with Length 1.
      if (Rva >= Section.VirtualAddress && Fits(Rva - Section.VirtualAddress, Length, Section.MemorySize)) {
        return &Section;
      }
    }
    return nullptr;
  }

  // An entry point of 0 fails too, because every section starts behind the headers and so none can
  // hold RVA 0.
  bool CheckEntryPoint() {
    const PeSection* Section = SectionHolding(Layout_.EntryPoint, 1);
    if (Section == nullptr || (Section->Characteristics & ScnMemExecute) == 0) {
      return Fail("entry point " + HexNumber(Layout_.EntryPoint) + " is not inside an executable section");
    }
    return true;
  }

  bool CheckDirectories() {
    // The certificate table is the one directory given by file offset, not RVA: it
    // follows the image in the file and is never loaded.
    const DataDirectory& Certificates = Directories_[DirectoryCertificate];
    if (Certificates.Size != 0 && !File_.Has(Certificates.Rva, Certificates.Size)) {
      return Fail("certificate table outside the file: " + HexNumber(Certificates.Size) + " bytes at offset " +
                  HexNumber(Certificates.Rva));
    }
    for (uint32_t Index = 0; Index < MaxDirectories; ++Index) {
      const DataDirectory& Directory = Directories_[Index];
      if (Index == DirectoryCertificate || Directory.Size == 0) {
        continue;
      }
      const std::string Label = "data directory " + std::to_string(Index) + " (" + DirectoryNames[Index] + ")";
      if (!Fits(Directory.Rva, Directory.Size, Layout_.SizeOfImage)) {
        return Fail("data directory " + std::to_string(Index) + " outside the image: " + HexNumber(Directory.Size) +
                    " bytes at " + HexNumber(Directory.Rva));
      }
      // Inside the image is not enough: past a section's VirtualSize (or in a gap) the
      // memory is zero, and a cut .reloc would read its last entries as padding.
      const PeSection* Section = SectionHolding(Directory.Rva, Directory.Size);
      if (Section == nullptr) {
        return Fail(Label + " of " + HexNumber(Directory.Size) + " bytes at " + HexNumber(Directory.Rva) +
                    " is not inside one section's memory");
      }
      // The export and relocation directories are read, so they must also lie in the
      // part of their section that came from the file.
      const bool Read = Index == DirectoryExport || Index == DirectoryBaseRelocation;
      if (Read && !Fits(Directory.Rva - Section->VirtualAddress, Directory.Size, Section->FileSize)) {
        return Fail(Label + " of " + HexNumber(Directory.Size) + " bytes at " + HexNumber(Directory.Rva) +
                    " runs past the " + HexNumber(Section->FileSize) + " bytes of " +
                    SectionLabel(static_cast<size_t>(Section - Layout_.Sections.data()), Section->Name) +
                    " read from the file");
      }
    }
    if (Directories_[DirectoryImport].Size != 0 || Directories_[DirectoryDelayImport].Size != 0) {
      return Fail("image has an import directory: there is nothing to import from");
    }
    return true;
  }

  // Walks the blocks of the directory. Each block has a page RVA and its own total size, then
  // 16-bit entries with the type in the top four bits and the offset within the page in the low
  // twelve. Memory is left as it is: accepted fields are only collected in Dir64Relocations, and
  // LoadPeImage adjusts them once the real base is known.
  bool CheckRelocations() {
    const ByteReader Image{Layout_.Memory};
    const DataDirectory Directory = Directories_[DirectoryBaseRelocation];
    // The loader never maps at ImageBase, so an image whose relocations were removed
    // would run with every pointer still at its link-time address.
    if (Directory.Size == 0) {
      return Fail("no base relocations: the image cannot be moved from its ImageBase");
    }
    const uint64_t End = static_cast<uint64_t>(Directory.Rva) + Directory.Size;
    std::set<uint32_t> Fields;  // the fields met so far
    uint64_t Block = Directory.Rva;
    while (Block < End) {
      if (!Fits(Block, RelocationBlockHeaderSize, End)) {
        return Fail("relocation block at " + HexNumber(Block) + " outside the relocation directory");
      }
      const uint32_t Page = Image.U32(Block);
      const uint32_t BlockSize = Image.U32(Block + 4);
      // This also guarantees that the walk ends: a BlockSize of 0 would leave Block where it is
      // and repeat the same block forever.
      if (BlockSize < RelocationBlockHeaderSize) {
        return Fail("relocation block at " + HexNumber(Block) + " has size " + HexNumber(BlockSize) +
                    ", smaller than its 8-byte header");
      }
      if (!Fits(Block, BlockSize, End)) {
        return Fail("relocation block at " + HexNumber(Block) + " of size " + HexNumber(BlockSize) +
                    " outside the relocation directory (" + HexNumber(Directory.Rva) + " + " +
                    HexNumber(Directory.Size) + ")");
      }
      if ((BlockSize - RelocationBlockHeaderSize) % 2 != 0) {
        return Fail("relocation block at " + HexNumber(Block) + " has an odd size " + HexNumber(BlockSize));
      }
      for (uint64_t Entry = Block + RelocationBlockHeaderSize; Entry < Block + BlockSize; Entry += 2) {
        // With Page 0x3000, an entry of 0xA018 has type 10 (DIR64) and names the field at 0x3018.
        const uint16_t Value = Image.U16(Entry);
        const uint16_t Type = Value >> 12;
        const uint64_t Target = static_cast<uint64_t>(Page) + (Value & 0x0FFF);
        // These entries are padding, so they are skipped before their target is tested.
        if (Type == RelBasedAbsolute) {
          continue;
        }
        if (Type != RelBasedDir64) {
          return Fail("relocation type " + std::to_string(Type) + " at " + HexNumber(Target) +
                      " is not supported (only DIR64 and ABSOLUTE)");
        }
        // Page plus offset can exceed 32 bits, so this bound has to hold before Target is narrowed
        // to uint32_t below.
        if (!Fits(Target, 8, Layout_.SizeOfImage)) {
          return Fail("relocation at " + HexNumber(Target) + " outside the image (SizeOfImage " +
                      HexNumber(Layout_.SizeOfImage) + ")");
        }
        // Both the field and what it points to must lie in a section's memory (a pointer
        // may end there: one past a section's last byte), so that no rebased pointer
        // leads the host into a gap, the headers or past the image.
        if (SectionHolding(Target, 8) == nullptr) {
          return Fail("relocation at " + HexNumber(Target) + " is not inside a section");
        }
        // Each field is rebased once: a field named twice, or two that overlap, would be
        // moved by twice the delta (or torn), past what the pointer check allowed.
        const auto Near = Fields.lower_bound(Target >= 7 ? Target - 7 : 0);
        // Near is the lowest recorded field that starts at Target - 7 or later, and it overlaps if
        // it starts before Target + 8. With 0x3018 recorded, 0x3011 and 0x301F are refused, while
        // 0x3010 and 0x3020 pass.
        if (Near != Fields.end() && *Near < Target + 8) {
          return Fail("relocation at " + HexNumber(Target) + " overlaps the relocation at " + HexNumber(*Near));
        }
        Fields.insert(static_cast<uint32_t>(Target));
        const uint64_t Pointer = Image.U64(Target);
        // The subtraction is unsigned, so one test covers both sides of the image. With ImageBase
        // 0x10000000, a pointer of 0x0FFFFFFF becomes 0xFFFFFFFFFFFFFFFF, which no section holds.
        if (SectionHolding(Pointer - Layout_.ImageBase, 0) == nullptr) {
          return Fail("relocation at " + HexNumber(Target) + " holds " + HexNumber(Pointer) +
                      ", which points outside every section of the image at " + HexNumber(Layout_.ImageBase));
        }
        Layout_.Dir64Relocations.push_back(static_cast<uint32_t>(Target));
      }
      Block += BlockSize;
    }
    return true;
  }

  // Reads the NUL-terminated name at Rva, which must end inside the image and within
  // MaxExportNameLength characters. False when it does not.
  bool ReadName(uint64_t Rva, std::string* Name) const {
    const ByteReader Image{Layout_.Memory};
    Name->clear();
    for (uint64_t Offset = Rva; Image.Has(Offset, 1); ++Offset) {
      const uint8_t Char = Image.U8(Offset);
      if (Char == 0) {
        return true;
      }
      // The terminating 0 is tested first, so a name of exactly 1024 characters is accepted and a
      // 1025th character fails.
      if (Name->size() == MaxExportNameLength) {
        return false;
      }
      Name->push_back(static_cast<char>(Char));
    }
    return false;
  }

  // Resolves each named export through three tables: entry Index of the name table gives the name,
  // the same entry of the ordinal table gives an index into the address table, and that slot gives
  // the RVA. An image without an export directory passes with no exports. Addresses that no name
  // refers to are neither checked nor recorded.
  bool CheckExports() {
    const ByteReader Image{Layout_.Memory};
    const DataDirectory Directory = Directories_[DirectoryExport];
    if (Directory.Size == 0) {
      return true;
    }
    if (Directory.Size < ExportDirectorySize) {
      return Fail("export directory of " + std::to_string(Directory.Size) + " bytes is smaller than its " +
                  std::to_string(ExportDirectorySize) + "-byte table");
    }
    const uint64_t Table = Directory.Rva;
    const uint32_t ImageNameRva = Image.U32(Table + 12);
    const uint32_t AddressCount = Image.U32(Table + 20);
    const uint32_t NameCount = Image.U32(Table + 24);
    const uint64_t Addresses = Image.U32(Table + 28);
    const uint64_t Names = Image.U32(Table + 32);
    const uint64_t Ordinals = Image.U32(Table + 36);
    std::string Name;
    if (ImageNameRva != 0 && !ReadName(ImageNameRva, &Name)) {
      return Fail("export image name at " + HexNumber(ImageNameRva) + " outside the image or not terminated");
    }
    if (AddressCount > MaxExportEntries || NameCount > MaxExportEntries) {
      return Fail("export counts " + std::to_string(AddressCount) + " and " + std::to_string(NameCount) +
                  " exceed " + std::to_string(MaxExportEntries));
    }
    // The three tables are tested against the image, not against the directory's own range, since
    // the directory only points to them. The products are computed in 64 bits to keep them from
    // wrapping.
    if (!Fits(Addresses, static_cast<uint64_t>(AddressCount) * 4, Layout_.SizeOfImage)) {
      return Fail("export address table outside the image: " + std::to_string(AddressCount) + " entries at " +
                  HexNumber(Addresses));
    }
    if (!Fits(Names, static_cast<uint64_t>(NameCount) * 4, Layout_.SizeOfImage)) {
      return Fail("export name table outside the image: " + std::to_string(NameCount) + " entries at " +
                  HexNumber(Names));
    }
    if (!Fits(Ordinals, static_cast<uint64_t>(NameCount) * 2, Layout_.SizeOfImage)) {
      return Fail("export ordinal table outside the image: " + std::to_string(NameCount) + " entries at " +
                  HexNumber(Ordinals));
    }
    for (uint32_t Index = 0; Index < NameCount; ++Index) {
      const uint32_t NameRva = Image.U32(Names + 4 * static_cast<uint64_t>(Index));
      if (!ReadName(NameRva, &Name)) {
        return Fail("export name " + std::to_string(Index) + " at " + HexNumber(NameRva) +
                    " outside the image or not terminated within " + std::to_string(MaxExportNameLength) +
                    " characters");
      }
      // The stored value is already an index into the address table, so no ordinal base is added:
      // a 2 selects the RVA at Addresses + 8.
      const uint16_t Ordinal = Image.U16(Ordinals + 2 * static_cast<uint64_t>(Index));
      if (Ordinal >= AddressCount) {
        return Fail("export " + EscapeToPrintableAscii(Name) + " has ordinal index " + std::to_string(Ordinal) +
                    " outside the export address table of " + std::to_string(AddressCount) + " entries");
      }
      const uint32_t Rva = Image.U32(Addresses + 4 * static_cast<uint64_t>(Ordinal));
      // In this format an address inside the export directory marks a forwarder, a text that names
      // an export of another image, and not code or data. With the directory at 0x4000 and a size
      // of 0x200, 0x4000 to 0x41FF are refused.
      if (Fits(Rva, 1, Table + Directory.Size) && Rva >= Table) {
        return Fail("export " + EscapeToPrintableAscii(Name) +
                    " is forwarded to another image, which cannot be resolved here");
      }
      if (SectionHolding(Rva, 1) == nullptr) {
        return Fail("export " + EscapeToPrintableAscii(Name) + " address " + HexNumber(Rva) +
                    " is not inside a section");
      }
      Layout_.Exports.push_back({Name, Rva});
    }
    return true;
  }

  ByteReader File_;
  PeLayout Layout_;
  std::string Error_;
  uint32_t SectionCount_ = 0;
  uint64_t SectionTable_ = 0;
  // Slots the file does not declare keep their Size of 0, which the checks treat as an absent
  // directory.
  DataDirectory Directories_[MaxDirectories];
};

int ProtectionFlags(PeProtection Protection) {
  switch (Protection) {
    case PeProtection::ReadOnly:
      return PROT_READ;
    case PeProtection::ReadWrite:
      return PROT_READ | PROT_WRITE;
    case PeProtection::ReadExecute:
      return PROT_READ | PROT_EXEC;
  }
  // Reached only for a value outside the enumerators; such a section would get no access at all.
  return PROT_NONE;
}

// Call it straight after the failed system call, because any later call may overwrite errno.
std::string SystemError(const char* What) { return std::string(What) + " failed: " + std::strerror(errno); }

}  // namespace

// Maps nothing and runs nothing. Error may be NULL, and it is written only when a check fails.
std::optional<PeLayout> CheckPeImage(std::span<const uint8_t> File, std::string* Error) {
  return ImageChecker(File).Run(Error);
}

// Takes ownership of Mapping, the whole reservation. Base is only an address within it and is
// never unmapped by itself.
LoadedImage::LoadedImage(uint8_t* Mapping, size_t MappingSize, uint8_t* Base, PeLayout Layout)
    : Mapping_{Mapping}, MappingSize_{MappingSize}, Base_{Base}, Layout_{std::move(Layout)} {}

// The source is left with a null Mapping_, so its destructor does not unmap the memory this object
// now owns.
LoadedImage::LoadedImage(LoadedImage&& Other) noexcept
    : Mapping_{std::exchange(Other.Mapping_, nullptr)},
      MappingSize_{std::exchange(Other.MappingSize_, 0)},
      Base_{std::exchange(Other.Base_, nullptr)},
      Layout_{std::move(Other.Layout_)} {}

LoadedImage& LoadedImage::operator=(LoadedImage&& Other) noexcept {
  // Assigning an image to itself would otherwise unmap it in Release and leave it empty.
  if (this != &Other) {
    Release();
    Mapping_ = std::exchange(Other.Mapping_, nullptr);
    MappingSize_ = std::exchange(Other.MappingSize_, 0);
    Base_ = std::exchange(Other.Base_, nullptr);
    Layout_ = std::move(Other.Layout_);
  }
  return *this;
}

LoadedImage::~LoadedImage() { Release(); }

// Unmaps the whole reservation, including the inaccessible room around the image, so pointers
// obtained from Export or Entry are dead afterwards. Clearing Mapping_ makes a second call do
// nothing.
void LoadedImage::Release() {
  if (Mapping_ != nullptr) {
    munmap(Mapping_, MappingSize_);
    Mapping_ = nullptr;
    Base_ = nullptr;
  }
}

const void* LoadedImage::Export(std::string_view Name) const {
  // The match is exact, case included, and goes in name table order, so the first entry wins if a
  // name occurs twice.
  for (const PeExport& Entry : Layout_.Exports) {
    if (Entry.Name == Name) {
      return Base_ + Entry.Rva;
    }
  }
  return nullptr;
}

EFI_IMAGE_ENTRY_POINT LoadedImage::Entry() const {
  return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base_ + Layout_.EntryPoint);
}

// Checks the file, copies the image into writable memory, rebases its pointers there and sets the
// final protections last. A failure at any step returns no image and leaves the reason in Error,
// which may be NULL.
std::optional<LoadedImage> LoadPeImage(std::span<const uint8_t> File, std::string* Error) {
  std::string Ignored;
  std::string& Message = Error != nullptr ? *Error : Ignored;
  std::optional<PeLayout> Layout = CheckPeImage(File, &Message);
  if (!Layout) {
    return std::nullopt;
  }
  const long PageSize = sysconf(_SC_PAGESIZE);
  // mprotect works on whole pages. On a host with 64 KiB pages, sections aligned to 0x1000 could
  // share a page and could not be protected separately.
  if (PageSize <= 0 || Layout->SectionAlignment % static_cast<uint64_t>(PageSize) != 0) {
    Message = "section alignment " + HexNumber(Layout->SectionAlignment) + " is finer than this host's page size";
    return std::nullopt;
  }

  // Reserve room to place the image on a section-alignment boundary that is not its
  // ImageBase, so that the relocations are always exercised. Everything outside the
  // image stays inaccessible.
  const size_t Alignment = Layout->SectionAlignment;
  // One extra alignment pays for rounding the start up, the other for stepping off ImageBase. For
  // an image of 0x5000 bytes and an alignment of 0x1000, 0x7000 are reserved; rounding costs at
  // most 0xFFF and the step 0x1000, so the image still fits.
  const size_t Reserved = static_cast<size_t>(Layout->SizeOfImage) + 2 * Alignment;
  void* Mapped = mmap(nullptr, Reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapped == MAP_FAILED) {
    Message = SystemError("mmap");
    return std::nullopt;
  }
  uint8_t* Mapping = static_cast<uint8_t*>(Mapped);
  uint8_t* Base = Mapping + (AlignUp(reinterpret_cast<uintptr_t>(Mapping), Alignment) - reinterpret_cast<uintptr_t>(Mapping));
  if (reinterpret_cast<uintptr_t>(Base) == Layout->ImageBase) {
    Base += Alignment;
  }
  // From here on Image owns the mapping, so every early return below unmaps it. Layout has been
  // moved from and must not be used again; Loaded refers to its new place.
  LoadedImage Image(Mapping, Reserved, Base, std::move(*Layout));
  PeLayout& Loaded = Image.Layout_;

  std::memcpy(Base, Loaded.Memory.data(), Loaded.SizeOfImage);
  // Unsigned wrapping makes this work when Base lies below ImageBase too. With ImageBase
  // 0x180000000 and Base 0x170000000, adding Delta turns 0x180001000 into 0x170001000.
  const uint64_t Delta = reinterpret_cast<uintptr_t>(Base) - Loaded.ImageBase;
  for (uint32_t Target : Loaded.Dir64Relocations) {
    uint64_t Value;
    // Copied through memcpy because a relocated field need not be aligned to 8 bytes.
    std::memcpy(&Value, Base + Target, sizeof Value);
    Value += Delta;
    std::memcpy(Base + Target, &Value, sizeof Value);
  }
  // The mapping now holds the image, so the second copy is given up. The section, relocation and
  // export lists stay for later use.
  Loaded.Memory.clear();
  Loaded.Memory.shrink_to_fit();

  // Everything is closed first and then the headers and sections are opened one by one, which
  // leaves gaps and the room around the image without access. This has to follow the rebasing,
  // since sections that are not writable may hold relocated pointers.
  if (mprotect(Mapping, Reserved, PROT_NONE) != 0 ||
      mprotect(Base, AlignUp(Loaded.SizeOfHeaders, Alignment), PROT_READ) != 0) {
    Message = SystemError("mprotect");
    return std::nullopt;
  }
  for (const PeSection& Section : Loaded.Sections) {
    const size_t Span = AlignUp(Section.MemorySize, Alignment);
    // A section with no memory has no span to protect and is passed over.
    if (Span != 0 && mprotect(Base + Section.VirtualAddress, Span, ProtectionFlags(Section.Protection)) != 0) {
      Message = SystemError("mprotect");
      return std::nullopt;
    }
  }
  return Image;
}

std::optional<LoadedImage> LoadPeImageFile(const std::string& Path, std::string* Error) {
  std::string Ignored;
  std::string& Message = Error != nullptr ? *Error : Ignored;
  // Only a regular file of sensible size is read, so a directory or a device such as
  // /dev/zero is refused instead of read without end.
  std::vector<uint8_t> Bytes;
  if (!ReadBoundedFile(Path, PeMaxFileSize, &Bytes, &Message)) {
    Message = Path + ": cannot read: " + Message;
    return std::nullopt;
  }
  // Bytes can go when this function returns, because the image runs from its own mapping and not
  // from the file's bytes.
  std::optional<LoadedImage> Image = LoadPeImage(Bytes, &Message);
  if (!Image) {
    Message = Path + ": " + Message;
  }
  return Image;
}

// Runs the image's code directly in this process and returns its status unchanged. Image must
// outlive the call, and also any later use of code or data the driver has handed out, since
// destroying it unmaps both.
EFI_STATUS StartLoadedImage(const LoadedImage& Image) {
  // Any non-NULL value serves as the image handle: the driver does not use it.
  return Image.Entry()(static_cast<EFI_HANDLE>(Image.Base()), SimulatedFirmware::Instance().SystemTable());
}
