// The PE32+ loader against the built regulatory.efi: the image's headers, a clean load
// (rebased, protected, exports resolved), the image backend, and every malformed variant
// refused with the message of the check it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "devpath/devpath.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pe/pe_image.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/image_backend_status.h"
#include "tests/support/library_backends.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"

#ifdef REGULATORY_EFI_PATH

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Reads the built image once and parses its headers with a small reader of its own; the shared
// bytes and offsets then supply both the patch positions and the expected values. The loader tests
// pass the bytes, or a patched copy, to CheckPeImage or LoadPeImage and compare the outcome with
// the file, with /proc/self/maps or with an expected message. The shared bytes are const, so one
// case's damage cannot reach the next. The backend tests instead run the image's code against the
// simulated firmware and count its pool blocks. Without REGULATORY_EFI_PATH a single test remains,
// which expects a null image backend.
const std::vector<uint8_t>& ImageFile() {
  static const std::vector<uint8_t> Bytes = ReadFileBytes(REGULATORY_EFI_PATH);
  return Bytes;
}

// Builds the value low byte first, as PE fields are stored: the bytes 4D 5A give 0x5A4D. The
// checked at() turns a wrong offset into an exception, which fails the test instead of reading
// past the vector.
uint16_t Get16(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return static_cast<uint16_t>(Bytes.at(Offset) | (Bytes.at(Offset + 1) << 8));
}
// The upper half is widened to 32 bits before the shift; left as a promoted int, a half of 0x8000
// or more would be shifted into the sign bit.
uint32_t Get32(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return Get16(Bytes, Offset) | (static_cast<uint32_t>(Get16(Bytes, Offset + 2)) << 16);
}
// Without the cast, shifting a 32-bit value by 32 would be undefined.
uint64_t Get64(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return Get32(Bytes, Offset) | (static_cast<uint64_t>(Get32(Bytes, Offset + 4)) << 32);
}
// Overwrites two bytes in place, low byte first, and never grows the vector: 0x8664 is stored as
// 64 86. An offset past the end throws.
void Put16(std::vector<uint8_t>& Bytes, size_t Offset, uint16_t Value) {
  Bytes.at(Offset) = static_cast<uint8_t>(Value);
  Bytes.at(Offset + 1) = static_cast<uint8_t>(Value >> 8);
}
void Put32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value) {
  Put16(Bytes, Offset, static_cast<uint16_t>(Value));
  Put16(Bytes, Offset + 2, static_cast<uint16_t>(Value >> 16));
}
// Writes the low half at Offset and the high half four bytes on, the order Get64 reads them back
// in.
void Put64(std::vector<uint8_t>& Bytes, size_t Offset, uint64_t Value) {
  Put32(Bytes, Offset, static_cast<uint32_t>(Value));
  Put32(Bytes, Offset + 4, static_cast<uint32_t>(Value >> 32));
}

// The test's own reading of the headers (independent of the loader), used to find the
// fields the malformed variants patch.
struct SectionHeader {
  // Cut at the first NUL, so shorter names compare equal to plain literals such as ".text".
  std::string Name;
  size_t HeaderOffset;  // file offset of the 40-byte section header
  // VirtualSize and VirtualAddress describe the section in memory, with the address relative to
  // the image base (an RVA); RawSize and RawOffset describe its bytes in the file. The two sizes
  // may differ, so each check has to pick the right one.
  uint32_t VirtualSize, VirtualAddress, RawSize, RawOffset, Characteristics;
};

// Pe, Coff and Optional are absolute file offsets, so they hold for a patched copy as well, as
// long as the patch moves no bytes.
struct ImageHeaders {
  size_t Pe = 0;        // "PE\0\0"
  size_t Coff = 0;      // COFF file header
  size_t Optional = 0;  // optional header
  // Needed to find the section table, which starts right behind the optional header, whatever that
  // header's length.
  uint16_t OptionalSize = 0;
  std::vector<SectionHeader> Sections;

  // In PE32+ the directory array starts 112 bytes into the optional header, with 8 bytes per
  // entry: an RVA, then a size. Index 5 is therefore at Optional + 152.
  size_t Directory(int Index) const { return Optional + 112 + 8 * Index; }
  uint32_t DirectoryRva(const std::vector<uint8_t>& Bytes, int Index) const { return Get32(Bytes, Directory(Index)); }
  // The size is the second half of the 8-byte entry. Bytes is a parameter so that a copy can be
  // read as well as the original.
  uint32_t DirectorySize(const std::vector<uint8_t>& Bytes, int Index) const {
    return Get32(Bytes, Directory(Index) + 4);
  }
  // Matches the whole name and returns a reference into Sections, valid as long as this object
  // lives unchanged. A missing section throws, so a test stops rather than working on a wrong
  // offset.
  const SectionHeader& Named(const std::string& Name) const {
    for (const SectionHeader& Section : Sections) {
      if (Section.Name == Name) return Section;
    }
    throw std::runtime_error("no section " + Name);
  }
  // The file offset holding the byte at Rva (which must lie in a section's raw data).
  size_t FileOffset(uint32_t Rva) const {
    for (const SectionHeader& Section : Sections) {
      // The first comparison keeps the unsigned subtraction from wrapping. The limit is RawSize,
      // not VirtualSize, because a zero-filled tail exists only in memory and has no file offset.
      if (Rva >= Section.VirtualAddress && Rva - Section.VirtualAddress < Section.RawSize) {
        // For a section at RVA 0x1000 with raw data at 0x400, RVA 0x1010 becomes file offset
        // 0x410.
        return Section.RawOffset + (Rva - Section.VirtualAddress);
      }
    }
    throw std::runtime_error("RVA not in the file");
  }
};

// Checks no signatures and trusts the sizes it reads, so it is meant for the built image and not
// for damaged copies.
ImageHeaders ReadHeaders(const std::vector<uint8_t>& Bytes) {
  ImageHeaders Headers;
  // The 32-bit field at 0x3C of the DOS header holds the file offset of the PE signature; the
  // offsets below follow from it.
  Headers.Pe = Get32(Bytes, 0x3C);
  Headers.Coff = Headers.Pe + 4;
  Headers.Optional = Headers.Coff + 20;
  Headers.OptionalSize = Get16(Bytes, Headers.Coff + 16);
  // The optional header's size comes from the COFF header, not from a constant, so the table is
  // found even if the number of data directories changes.
  const size_t Table = Headers.Optional + Headers.OptionalSize;
  // The section count is the 16-bit field two bytes into the COFF header.
  for (uint16_t Index = 0; Index < Get16(Bytes, Headers.Coff + 2); ++Index) {
    const size_t Header = Table + 40 * Index;
    SectionHeader Section;
    // A section name fills 8 bytes and has no terminator when it uses all of them. Copying exactly
    // 8 bytes into a string adds one, and c_str() then drops the NUL padding, so ".text" followed
    // by three NULs becomes ".text".
    Section.Name = std::string(reinterpret_cast<const char*>(&Bytes.at(Header)), 8).c_str();
    Section.HeaderOffset = Header;
    Section.VirtualSize = Get32(Bytes, Header + 8);
    Section.VirtualAddress = Get32(Bytes, Header + 12);
    Section.RawSize = Get32(Bytes, Header + 16);
    Section.RawOffset = Get32(Bytes, Header + 20);
    Section.Characteristics = Get32(Bytes, Header + 36);
    Headers.Sections.push_back(Section);
  }
  return Headers;
}

// Parsed on first use and kept until the process exits, so tests may hold references to its
// sections.
const ImageHeaders& Headers() {
  static const ImageHeaders Parsed = ReadHeaders(ImageFile());
  return Parsed;
}

// Export directory fields, as file offsets.
size_t ExportTable() { return Headers().FileOffset(Headers().DirectoryRva(ImageFile(), 0)); }
// Returns the file offset of the Index-th name pointer, a 4-byte RVA, not of the name itself. The
// directory is located through the original image, while the table's RVA is read from Bytes.
size_t ExportNamePointer(const std::vector<uint8_t>& Bytes, int Index) {
  return Headers().FileOffset(Get32(Bytes, ExportTable() + 32)) + 4 * Index;
}
// The ordinal table runs parallel to the name table: its 2-byte entry at Index gives the slot in
// the address table for the name at the same Index.
size_t ExportOrdinal(const std::vector<uint8_t>& Bytes, int Index) {
  return Headers().FileOffset(Get32(Bytes, ExportTable() + 36)) + 2 * Index;
}
// Ordinal is the zero-based slot read from the ordinal table, without the directory's ordinal base
// added. Following a name to its address therefore takes ExportOrdinal first, then this.
size_t ExportAddress(const std::vector<uint8_t>& Bytes, int Ordinal) {
  return Headers().FileOffset(Get32(Bytes, ExportTable() + 28)) + 4 * Ordinal;
}
// Directory 5 holds the base relocations. A block starts with its page RVA and its size, 4 bytes
// each, so its first 16-bit entry lies at offset 8.
size_t FirstRelocationBlock() { return Headers().FileOffset(Headers().DirectoryRva(ImageFile(), 5)); }

uint32_t SizeOfImage() { return Get32(ImageFile(), Headers().Optional + 56); }
// Eight bytes wide in PE32+, hence Get64.
uint64_t ImageBase() { return Get64(ImageFile(), Headers().Optional + 24); }

// The RVA of the field the first relocation entry rebases (the image's first entry is a
// DIR64 one).
uint32_t FirstRelocatedField() {
  const std::vector<uint8_t>& File = ImageFile();
  const size_t Block = FirstRelocationBlock();
  // The low 12 bits of an entry are the offset within the block's page, the top 4 its type. Page
  // 0x3000 with entry 0xA018 gives RVA 0x3018.
  return Get32(File, Block) + (Get16(File, Block + 8) & 0x0FFF);
}

// The permissions ("r-x", ...) of the mapping holding Address, from /proc/self/maps.
std::string Permissions(const void* Address) {
  // Opened anew on each call, so the answer reflects the mappings at that moment, including
  // protections changed or pages unmapped since the last call.
  std::ifstream Maps("/proc/self/maps");
  const uintptr_t Wanted = reinterpret_cast<uintptr_t>(Address);
  std::string Line;
  while (std::getline(Maps, Line)) {
    std::istringstream Fields(Line);
    std::string Range, Perms;
    Fields >> Range >> Perms;
    const size_t Dash = Range.find('-');
    // A line starts with "start-end perms", both addresses in hexadecimal without a prefix, hence
    // the explicit base 16.
    const uintptr_t Start = std::stoull(Range.substr(0, Dash), nullptr, 16);
    const uintptr_t End = std::stoull(Range.substr(Dash + 1), nullptr, 16);
    // The end address is exclusive: it may already be the start of the next mapping.
    if (Wanted >= Start && Wanted < End) {
      // The fourth character tells private from shared mappings and is dropped, so "r-xp" becomes
      // "r-x".
      return Perms.substr(0, 3);
    }
  }
  // Distinct from "---", which is a mapping that exists but allows no access. The load test relies
  // on the difference.
  return "unmapped";
}

TEST(RegulatoryImage, HeadersDescribeAnX64BootServiceDriverWithoutImports) {
  const std::vector<uint8_t>& File = ImageFile();
  // Stops before the header fields are read, since a short or empty file would only produce an
  // exception from at().
  ASSERT_GT(File.size(), 0x200u) << REGULATORY_EFI_PATH;
  EXPECT_EQ(Get16(File, 0), 0x5A4D);                          // "MZ"
  EXPECT_EQ(Get32(File, Headers().Pe), 0x00004550u);          // "PE\0\0"
  EXPECT_EQ(Get16(File, Headers().Coff), 0x8664);             // x86-64
  EXPECT_EQ(Get16(File, Headers().Optional), 0x20B);          // PE32+
  EXPECT_EQ(Get16(File, Headers().Optional + 68), 11);        // EFI boot service driver
  EXPECT_EQ(Get16(File, Headers().Coff + 18) & 0x0001, 0);    // relocations not stripped
  EXPECT_EQ(Headers().DirectorySize(File, 1), 0u) << "import directory";
  EXPECT_EQ(Headers().DirectorySize(File, 13), 0u) << "delay-import directory";
  EXPECT_EQ(Headers().DirectorySize(File, 12), 0u) << "import address table";
  EXPECT_EQ(Headers().DirectorySize(File, 9), 0u) << "thread-local storage";
  EXPECT_GT(Headers().DirectorySize(File, 5), 0u) << "base relocations";
  EXPECT_GT(Headers().DirectorySize(File, 0), 0u) << "exports";
  for (const SectionHeader& Section : Headers().Sections) {
    // Static constructors and thread-local data would need a C++ runtime.
    EXPECT_THAT(Section.Name, testing::Not(StartsWith(".CRT")));
    EXPECT_THAT(Section.Name, testing::Not(StartsWith(".tls")));
    EXPECT_THAT(Section.Name, testing::Not(StartsWith(".idata")));
  }

  std::string Error;
  // From here the loader's own parser reads the same file, so a disagreement with the checks above
  // points at one of the two readers.
  std::optional<PeLayout> Layout = CheckPeImage(File, &Error);
  ASSERT_TRUE(Layout) << Error;
  std::vector<std::string> Names;
  for (const PeExport& Export : Layout->Exports) Names.push_back(Export.Name);
  EXPECT_THAT(Names, testing::UnorderedElementsAre("GenericTypeNameTable", "NodeFormatterTable", "NodeParserTable"));
  EXPECT_FALSE(Layout->Dir64Relocations.empty());
}

// The PE header's image version (MajorImageVersion, MinorImageVersion at 44 and 46 in
// the optional header) is the project's major and minor version: 0.1.0 gives 0.1.
TEST(RegulatoryImage, HeaderCarriesTheProjectVersion) {
  const std::vector<uint8_t>& File = ImageFile();
  ASSERT_GT(File.size(), 0x200u) << REGULATORY_EFI_PATH;
  const std::string Version = REGULATORY_VERSION;
  const size_t FirstDot = Version.find('.');
  const size_t SecondDot = Version.find('.', FirstDot + 1);
  ASSERT_NE(SecondDot, std::string::npos) << Version;
  EXPECT_EQ(Get16(File, Headers().Optional + 44), std::stoul(Version.substr(0, FirstDot)));
  EXPECT_EQ(Get16(File, Headers().Optional + 46), std::stoul(Version.substr(FirstDot + 1, SecondDot - FirstDot - 1)));
}

TEST(PeLoader, LoadsTheImageRebasedAndProtected) {
  const std::vector<uint8_t>& File = ImageFile();
  std::string Error;
  std::optional<LoadedImage> Image = LoadPeImage(File, &Error);
  ASSERT_TRUE(Image) << Error;
  const PeLayout& Layout = Image->Layout();
  // Unsigned arithmetic makes this work in both directions. An image loaded 0x1000 below its
  // ImageBase gives 0xFFFFFFFFFFFFF000, and adding that to a linked pointer wraps to the right
  // address.
  const uint64_t Delta = reinterpret_cast<uintptr_t>(Image->Base()) - Layout.ImageBase;
  EXPECT_NE(Delta, 0u) << "loaded at its ImageBase: relocations not exercised";

  // Every rebased field holds the linked value moved by the load offset; the other bytes
  // of each section are the file's.
  for (uint32_t Target : Layout.Dir64Relocations) {
    uint64_t Loaded;
    // Copied with memcpy because a relocated field need not be aligned for a 64-bit read.
    std::memcpy(&Loaded, Image->Base() + Target, sizeof Loaded);
    EXPECT_EQ(Loaded, Get64(File, Headers().FileOffset(Target)) + Delta) << "relocation at RVA " << Target;
  }
  const SectionHeader& Text = Headers().Named(".text");
  // Compares .text without applying Delta, so it also requires that no relocation lands in the
  // code. VirtualSize leaves the file's alignment padding out.
  EXPECT_EQ(std::memcmp(Image->Base() + Text.VirtualAddress, &File[Text.RawOffset], Text.VirtualSize), 0);

  EXPECT_EQ(Permissions(Image->Base()), "r--") << "headers";
  for (const SectionHeader& Section : Headers().Sections) {
    // An empty section has no last byte: Start + 0 - 1 below would point in front of it.
    if (Section.VirtualSize == 0) continue;
    // 0x20000000 and 0x80000000 are the PE section flags for executable and writable memory.
    const bool Execute = Section.Characteristics & 0x20000000, Write = Section.Characteristics & 0x80000000;
    // Execute is tested first, so a section with both flags would be expected as "r-x"; the loader
    // refuses such a section before it gets this far.
    const char* Expected = Execute ? "r-x" : Write ? "rw-" : "r--";
    const uint8_t* Start = Image->Base() + Section.VirtualAddress;
    EXPECT_EQ(Permissions(Start), Expected) << Section.Name;
    // Checking the last byte too shows that the protection reaches the end of a section spanning
    // several pages.
    EXPECT_EQ(Permissions(Start + Section.VirtualSize - 1), Expected) << Section.Name << " last byte";
  }
  // Expects "---" and not "unmapped": the address just past the image must belong to an
  // inaccessible mapping, so an overrun faults instead of touching a neighbour.
  EXPECT_EQ(Permissions(Image->Base() + Layout.SizeOfImage), "---") << "past the image";

  // Exports resolve to the mapped image; a name it does not export resolves to NULL.
  for (const char* Name : {"NodeFormatterTable", "NodeParserTable", "GenericTypeNameTable"}) {
    const uint8_t* Address = static_cast<const uint8_t*>(Image->Export(Name));
    ASSERT_NE(Address, nullptr) << Name;
    EXPECT_GE(Address, Image->Base()) << Name;
    EXPECT_LT(Address, Image->Base() + Layout.SizeOfImage) << Name;
  }
  // One letter short of a real export, which a lookup by prefix would wrongly accept.
  EXPECT_EQ(Image->Export("NodeFormatterTabl"), nullptr);
  EXPECT_EQ(Image->Export("DriverImageEntry"), nullptr);
  const uint8_t* Entry = reinterpret_cast<const uint8_t*>(Image->Entry());
  EXPECT_EQ(Permissions(Entry), "r-x");

  // Unmapping on destruction: the image's pages are gone afterwards.
  const uint8_t* Base = Image->Base();
  Image.reset();
  EXPECT_EQ(Permissions(Base + Text.VirtualAddress), "unmapped");
}

TEST(PeLoader, ImageTablesMatchTheLinkedInTables) {
  std::string Error;
  std::optional<LoadedImage> Image = LoadPeImage(ImageFile(), &Error);
  ASSERT_TRUE(Image) << Error;
  const auto* Parsers = static_cast<const NodeParserRow*>(Image->Export("NodeParserTable"));
  const auto* Formatters = static_cast<const NodeFormatterRow*>(Image->Export("NodeFormatterTable"));
  const auto* Generic = static_cast<const GenericTypeNameRow*>(Image->Export("GenericTypeNameTable"));
  const uint8_t* Begin = Image->Base();
  const uint8_t* End = Begin + Image->Layout().SizeOfImage;
  // Half-open range: the address at Begin + SizeOfImage already counts as outside.
  auto InImage = [&](const void* Pointer) {
    return static_cast<const uint8_t*>(Pointer) >= Begin && static_cast<const uint8_t*>(Pointer) < End;
  };
  // The name pointers and routine pointers in the tables are rebased addresses inside
  // the mapped image, and the names read the same as the host build's.
  for (size_t Row = 0; Row < NodeParserCount; ++Row) {
    SCOPED_TRACE("parser row " + std::to_string(Row) + " " + Narrow(NodeParserTable[Row].Name));
    // ASSERT rather than EXPECT, because Narrow would follow the pointer on the next line even if
    // it had not been rebased.
    ASSERT_TRUE(InImage(Parsers[Row].Name));
    EXPECT_EQ(Narrow(Parsers[Row].Name), Narrow(NodeParserTable[Row].Name));
    EXPECT_TRUE(InImage(reinterpret_cast<const void*>(Parsers[Row].Parser)));
  }
  // The table holds one row more than NodeParserCount, and its null name marks the end.
  EXPECT_EQ(Parsers[NodeParserCount].Name, nullptr) << "the parser table's end row";
  for (size_t Row = 0; Row < NodeFormatterCount; ++Row) {
    SCOPED_TRACE("formatter row " + std::to_string(Row));
    // Rows are compared by position, so the image must keep the same order as the host table, not
    // just the same set of rows.
    EXPECT_EQ(Formatters[Row].Type, NodeFormatterTable[Row].Type);
    EXPECT_EQ(Formatters[Row].SubType, NodeFormatterTable[Row].SubType);
    // The two builds have different routine addresses, so only the location inside the image can
    // be checked.
    EXPECT_TRUE(InImage(reinterpret_cast<const void*>(Formatters[Row].Formatter)));
  }
  for (size_t Row = 0; Row < GenericTypeNameCount; ++Row) {
    SCOPED_TRACE("generic name row " + std::to_string(Row));
    EXPECT_EQ(Generic[Row].Type, GenericTypeNameTable[Row].Type);
    ASSERT_TRUE(InImage(Generic[Row].Name));
    EXPECT_EQ(Narrow(Generic[Row].Name), Narrow(GenericTypeNameTable[Row].Name));
  }
}

TEST(ImageBackend, LoadsWhenTheImageIsBuilt) {
  ASSERT_TRUE(ImageBackendExpected());
  const LibraryBackend* Backend = ImageBackend();
  ASSERT_NE(Backend, nullptr) << ImageBackendError();
  EXPECT_EQ(Backend->Name, "image");
  EXPECT_THAT(LibraryBackends(), testing::Contains(Backend));
  const LoadedImage* Image = ImageBackendImage();
  ASSERT_NE(Image, nullptr);
  // Both are cast to plain pointers to compare the addresses of the two entry points.
  EXPECT_EQ(reinterpret_cast<const void*>(Backend->Entry), reinterpret_cast<const void*>(Image->Entry()));
  EXPECT_EQ(Backend->Parsers, Image->Export("NodeParserTable"));
  EXPECT_NE(Backend->Parsers, NodeParserTable) << "the image backend must not be the linked-in code";
}

TEST(ImageBackend, ImagePoolComesFromTheSimulatedFirmware) {
  const LibraryBackend* Backend = ImageBackend();
  ASSERT_NE(Backend, nullptr) << ImageBackendError();
  // Has to come before the parser call: the count of exactly one below holds only if earlier
  // tests' allocations are no longer counted.
  PrepareBackend(*Backend);
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  // Any parser builds its node in pool, which the image takes through the boot
  // services its entry point stored.
  std::u16string Text = u"";
  EFI_DEVICE_PATH_PROTOCOL* Node = Backend->Parsers[0].Parser(Text.data());
  ASSERT_NE(Node, nullptr);
  // One allocation, still live, shows that the node came from this firmware's pool and that the
  // parser took no further blocks.
  EXPECT_EQ(Firmware.AllocationCount(), 1u);
  EXPECT_EQ(Firmware.LiveBlocks(), 1u);
  // Released through the same boot services that supplied it, which brings the live count back to
  // zero.
  Firmware.BootServices()->FreePool(Node);
  EXPECT_EQ(Firmware.LiveBlocks(), 0u);

  // Prepared again before arming, so the allocation already made does not count towards the
  // fault's numbering.
  PrepareBackend(*Backend);
  // The fault covers allocations from the first one on, so the parser's single allocation, counted
  // above, fails.
  Firmware.ArmFault(FirmwareFault::EveryAllocationFrom(1));
  EXPECT_EQ(Backend->Parsers[0].Parser(Text.data()), nullptr) << "exhausted pool reaches the image";
  EXPECT_EQ(Firmware.LiveBlocks(), 0u);
  // A null node alone could have another cause; this confirms that the armed fault was really hit.
  ExpectEveryArmedFaultFired();
}

// One malformed variant of the real image: a patch and the start of the message it must
// be refused with.
struct MalformedCase {
  // Shown in the failure trace, so it has to identify the case by itself.
  const char* What;
  // Edits a copy of the image in place. A patch runs after the function that built it has
  // returned, so it must own the values it captures.
  std::function<void(std::vector<uint8_t>&)> Patch;
  // Compared as a prefix, so it may stop before details that are not worth fixing here.
  std::string Message;
};

std::vector<MalformedCase> MalformedCases() {
  const ImageHeaders& H = Headers();
  const size_t Optional = H.Optional;
  const SectionHeader& Text = H.Named(".text");
  const SectionHeader& Rdata = H.Named(".rdata");
  const SectionHeader& Last = H.Sections.back();
  const size_t Reloc = FirstRelocationBlock();
  const uint32_t RelocRva = H.DirectoryRva(ImageFile(), 5);
  const uint32_t ExportRva = H.DirectoryRva(ImageFile(), 0);
  const std::string LastLabel = "section " + std::to_string(H.Sections.size() - 1) + " (" + Last.Name + ")";
  const SectionHeader& Data = H.Named(".data");
  const SectionHeader& RelocSection = H.Named(".reloc");
  const uint32_t RelocSize = H.DirectorySize(ImageFile(), 5);
  const uint32_t DebugRva = H.DirectoryRva(ImageFile(), 6);
  const uint32_t DebugSize = H.DirectorySize(ImageFile(), 6);
  auto Label = [&](const SectionHeader& Section) {
    size_t Index = 0;
    while (H.Sections[Index].Name != Section.Name) Index++;
    return "section " + std::to_string(Index) + " (" + Section.Name + ")";
  };
  // The RVA and size of the last relocation block, walked from the directory's start.
  uint32_t LastBlockRva = RelocRva, LastBlockSize = 0;
  for (uint32_t Block = RelocRva; Block < RelocRva + RelocSize; Block += LastBlockSize) {
    LastBlockRva = Block;
    LastBlockSize = Get32(ImageFile(), H.FileOffset(Block) + 4);
  }
  const uint32_t FirstEntry = Get16(ImageFile(), Reloc + 8);
  if ((FirstEntry & 0x0FFF) < 4) throw std::runtime_error("the first relocation lies too low in its page for the overlap rows");
  auto Field = [](size_t Offset, uint32_t Value, int Width = 4) {
    return [=](std::vector<uint8_t>& Bytes) {
      if (Width == 2) {
        Put16(Bytes, Offset, static_cast<uint16_t>(Value));
      } else {
        Put32(Bytes, Offset, Value);
      }
    };
  };
  auto Hex = [](uint64_t Value) {
    std::ostringstream Text;
    Text << "0x" << std::uppercase << std::hex << Value;
    return Text.str();
  };
  return {
      {"bad DOS signature", Field(0, 'Z' | ('M' << 8), 2), "bad DOS signature: expected \"MZ\" at offset 0"},
      {"PE offset past the file", Field(0x3C, static_cast<uint32_t>(ImageFile().size())), "PE header outside the file"},
      {"PE offset near 4 GiB", Field(0x3C, 0xFFFFFFF0), "PE header outside the file"},
      {"bad PE signature", Field(H.Pe, 0x00004551), "bad PE signature: expected \"PE\\0\\0\" at offset " + Hex(H.Pe)},
      {"i386 machine", Field(H.Coff, 0x014C, 2), "machine 0x14C is not x86-64 (0x8664)"},
      {"ARM64 machine", Field(H.Coff, 0xAA64, 2), "machine 0xAA64 is not x86-64 (0x8664)"},
      {"no sections", Field(H.Coff + 2, 0, 2), "section count 0 is not between 1 and 96"},
      {"section table past the headers", Field(H.Coff + 2, 90, 2), "section table outside the headers"},
      {"not an executable image", Field(H.Coff + 18, 0x0020, 2), "file characteristics 0x20 do not mark an executable image"},
      {"relocations stripped", Field(H.Coff + 18, 0x0023, 2), "relocations stripped"},
      // The largest size the field holds, in a file cut to end inside it however large
      // the image grows.
      {"optional header past the file", [=](std::vector<uint8_t>& Bytes) { Put16(Bytes, H.Coff + 16, 0xFFFF); Bytes.resize(std::min(Bytes.size(), H.Coff + 20 + 0xFFFE)); }, "optional header outside the file"},
      {"PE32 optional header", Field(Optional, 0x10B, 2), "optional header magic 0x10B is not PE32+ (0x20B)"},
      {"short optional header", Field(H.Coff + 16, 100, 2), "optional header size 100 is too small for PE32+ (112)"},
      {"EFI application", Field(Optional + 68, 10, 2), "subsystem 10 is not EFI boot service driver (11)"},
      {"EFI runtime driver", Field(Optional + 68, 12, 2), "subsystem 12 is not EFI boot service driver (11)"},
      {"Windows GUI subsystem", Field(Optional + 68, 2, 2), "subsystem 2 is not EFI boot service driver (11)"},
      {"too many data directories", Field(Optional + 108, 1000), "data directories outside the optional header"},
      {"section alignment below a page", Field(Optional + 32, 0x200), "section alignment 0x200 is not a power of two"},
      {"section alignment not a power of two", Field(Optional + 32, 0x3000), "section alignment 0x3000 is not a power of two"},
      {"file alignment above section alignment", Field(Optional + 36, 0x2000), "file alignment 0x2000 is not"},
      {"image over the size limit", Field(Optional + 56, 0x80000000), "SizeOfImage 0x80000000 is zero or over the 16 MiB limit"},
      {"image size not aligned", Field(Optional + 56, SizeOfImage() - 0x10), "SizeOfImage " + Hex(SizeOfImage() - 0x10) + " is not a multiple"},
      {"headers past the file", Field(Optional + 60, static_cast<uint32_t>(ImageFile().size()) + 1), "headers outside the file"},
      {"headers too small for the section table", Field(Optional + 60, 0x100), "section table outside the headers"},
      {"section raw data past the file", Field(Last.HeaderOffset + 20, static_cast<uint32_t>(ImageFile().size())), LastLabel + " raw data outside the file"},
      {"section raw size wraps", Field(Text.HeaderOffset + 16, 0xFFFFFFFF), "section 0 (.text) raw data outside the file"},
      {"section past SizeOfImage", Field(Last.HeaderOffset + 8, 0x100000), LastLabel + " outside the image"},
      {"section address near 4 GiB", Field(Last.HeaderOffset + 12, 0xFFFFF000), LastLabel + " outside the image"},
      {"section address misaligned", Field(Text.HeaderOffset + 12, Text.VirtualAddress + 0x10), "section 0 (.text) address"},
      {"sections overlapping", Field(H.Sections[1].HeaderOffset + 12, Text.VirtualAddress), "section 1 (" + H.Sections[1].Name + ") at"},
      {"section over the headers", Field(Text.HeaderOffset + 12, 0), "section 0 (.text) at 0x0 overlaps the headers"},
      {"writable code named with a newline", [=](std::vector<uint8_t>& Bytes) { std::memcpy(&Bytes[Text.HeaderOffset], "a\nb\\\xFF\0\0\0", 8); Put32(Bytes, Text.HeaderOffset + 36, Text.Characteristics | 0x80000000); }, "section 0 (a\\x0Ab\\x5C\\xFF) is both writable and executable"},
      {"writable code", Field(Text.HeaderOffset + 36, Text.Characteristics | 0x80000000), "section 0 (.text) is both writable and executable"},
      {"entry point in data", Field(Optional + 16, Rdata.VirtualAddress), "entry point " + Hex(Rdata.VirtualAddress) + " is not inside an executable section"},
      {"entry point past the image", Field(Optional + 16, 0xFFFFFFF0), "entry point 0xFFFFFFF0 is not inside an executable section"},
      {"entry point in the headers", Field(Optional + 16, 0x10), "entry point 0x10 is not inside an executable section"},
      {"import directory", [=](std::vector<uint8_t>& Bytes) { Put32(Bytes, H.Directory(1), Rdata.VirtualAddress); Put32(Bytes, H.Directory(1) + 4, 20); }, "image has an import directory"},
      {"certificate table past the file", [](std::vector<uint8_t>& Bytes) { Put32(Bytes, Headers().Directory(4), static_cast<uint32_t>(Bytes.size()) - 8); Put32(Bytes, Headers().Directory(4) + 4, 16); }, "certificate table outside the file"},
      {"relocation directory past the image", Field(H.Directory(5) + 4, SizeOfImage()), "data directory 5 outside the image"},
      {"relocation block past its directory", Field(Reloc + 4, 0xFFFFFFF8), "relocation block at " + Hex(RelocRva) + " of size 0xFFFFFFF8 outside the relocation directory"},
      {"relocation block of size 0", Field(Reloc + 4, 0), "relocation block at " + Hex(RelocRva) + " has size 0x0, smaller than its 8-byte header"},
      {"relocation block of odd size", Field(Reloc + 4, 11), "relocation block at " + Hex(RelocRva) + " has an odd size"},
      {"relocation directory cutting a block header", Field(H.Directory(5) + 4, 4), "relocation block at " + Hex(RelocRva) + " outside the relocation directory"},
      {"relocation page past the image", Field(Reloc, SizeOfImage()), "relocation at"},
      {"relocation page near 4 GiB", Field(Reloc, 0xFFFFF000), "relocation at"},
      {"relocation type HIGHLOW", Field(Reloc + 8, 0x3000, 2), "relocation type 3 at"},
      {"relocation type HIGHADJ", Field(Reloc + 8, 0x4000, 2), "relocation type 4 at"},
      {"relocation directory removed", Field(H.Directory(5) + 4, 0), "no base relocations: the image cannot be moved from its ImageBase"},
      {"relocated field in the headers", Field(Reloc, 0), "relocation at " + Hex(Get16(ImageFile(), Reloc + 8) & 0x0FFF) + " is not inside a section"},
      {"relocated pointer past the image", [](std::vector<uint8_t>& Bytes) { Put64(Bytes, Headers().FileOffset(FirstRelocatedField()), ImageBase() + SizeOfImage() + 0x1000); }, "relocation at " + Hex(FirstRelocatedField()) + " holds " + Hex(ImageBase() + SizeOfImage() + 0x1000) + ", which points outside every section"},
      {"relocated pointer below ImageBase", [](std::vector<uint8_t>& Bytes) { Put64(Bytes, Headers().FileOffset(FirstRelocatedField()), 0x10); }, "relocation at " + Hex(FirstRelocatedField()) + " holds 0x10, which points outside every section"},
      {"relocated pointer into the headers", [](std::vector<uint8_t>& Bytes) { Put64(Bytes, Headers().FileOffset(FirstRelocatedField()), ImageBase() + 0x40); }, "relocation at " + Hex(FirstRelocatedField()) + " holds"},
      {"relocation named twice", [=](std::vector<uint8_t>& Bytes) { Put16(Bytes, Reloc + 10, Get16(Bytes, Reloc + 8)); }, "relocation at " + Hex(FirstRelocatedField()) + " overlaps the relocation at " + Hex(FirstRelocatedField())},
      {"relocations overlapping", [=](std::vector<uint8_t>& Bytes) { Put16(Bytes, Reloc + 10, static_cast<uint16_t>(Get16(Bytes, Reloc + 8) + 4)); }, "relocation at " + Hex(FirstRelocatedField() + 4) + " overlaps the relocation at " + Hex(FirstRelocatedField())},
      {"relocations overlapping in descending order", [=](std::vector<uint8_t>& Bytes) { Put16(Bytes, Reloc + 10, static_cast<uint16_t>(FirstEntry - 4)); }, "relocation at " + Hex(FirstRelocatedField() - 4) + " overlaps the relocation at " + Hex(FirstRelocatedField())},
      {"relocation directory cut inside its last block", Field(H.Directory(5) + 4, RelocSize - 4), "relocation block at " + Hex(LastBlockRva) + " of size " + Hex(LastBlockSize) + " outside the relocation directory"},
      // The tables in .rdata hold pointers: cut to 3 bytes, its fields lie outside it
      // (the directories in it moved out of the way, so the relocations are what fails).
      {".rdata cut to 3 bytes", [=](std::vector<uint8_t>& Bytes) { Put32(Bytes, Rdata.HeaderOffset + 8, 3); Put32(Bytes, H.Directory(0) + 4, 0); Put32(Bytes, H.Directory(6) + 4, 0); }, "relocation at "},
      // A .reloc cut below its directory read the entries past its end as zero padding.
      {".reloc cut below its directory", Field(RelocSection.HeaderOffset + 8, RelocSize - 0x2C), "data directory 5 (base relocation table) of " + Hex(RelocSize) + " bytes at " + Hex(RelocRva) + " is not inside one section's memory"},
      {".reloc raw data cut below its directory", Field(RelocSection.HeaderOffset + 16, 0x200), "data directory 5 (base relocation table) of " + Hex(RelocSize) + " bytes at " + Hex(RelocRva) + " runs past the 0x200 bytes of " + Label(RelocSection) + " read from the file"},
      {"export table past .rdata's end", Field(Rdata.HeaderOffset + 8, ExportRva + 0x10 - Rdata.VirtualAddress), "data directory 0 (export table) of "},
      {"debug data in the gap after .rdata", Field(H.Directory(6), Rdata.VirtualAddress + Rdata.VirtualSize + 1), "data directory 6 (debug data) of " + Hex(DebugSize) + " bytes at " + Hex(Rdata.VirtualAddress + Rdata.VirtualSize + 1) + " is not inside one section's memory"},
      {"debug data across two sections", Field(H.Directory(6) + 4, Rdata.VirtualAddress + Rdata.VirtualSize - DebugRva + 0x2000), "data directory 6 (debug data) of "},
      {"writable data of VirtualSize 0", Field(Data.HeaderOffset + 8, 0), Label(Data) + " is empty (VirtualSize 0)"},
      {"the entry point's section of VirtualSize 0", Field(Text.HeaderOffset + 8, 0), "section 0 (.text) is empty (VirtualSize 0)"},
      {"the exported tables' section of VirtualSize 0", Field(Rdata.HeaderOffset + 8, 0), Label(Rdata) + " is empty (VirtualSize 0)"},
      {"export directory too small", Field(H.Directory(0) + 4, 8), "export directory of 8 bytes is smaller"},
      {"export directory past the image", Field(H.Directory(0), SizeOfImage() - 8), "data directory 0 outside the image"},
      {"export name past the image", [](std::vector<uint8_t>& Bytes) { Put32(Bytes, ExportNamePointer(Bytes, 0), SizeOfImage()); }, "export name 0 at " + Hex(SizeOfImage()) + " outside the image"},
      {"export name near 4 GiB", [](std::vector<uint8_t>& Bytes) { Put32(Bytes, ExportNamePointer(Bytes, 2), 0xFFFFFFFF); }, "export name 2 at 0xFFFFFFFF outside the image"},
      {"export name table past the image", Field(ExportTable() + 32, SizeOfImage() - 4), "export name table outside the image"},
      {"export address table past the image", Field(ExportTable() + 28, SizeOfImage() - 4), "export address table outside the image"},
      {"export ordinal table past the image", Field(ExportTable() + 36, 0xFFFFFFFE), "export ordinal table outside the image"},
      {"export counts over 65536", Field(ExportTable() + 20, 0x10001), "export counts 65537"},
      {"export image name past the image", Field(ExportTable() + 12, SizeOfImage()), "export image name at"},
      {"export ordinal past its table", [](std::vector<uint8_t>& Bytes) { Put16(Bytes, ExportOrdinal(Bytes, 0), 0xFFFF); }, "export GenericTypeNameTable has ordinal index 65535"},
      {"export forwarded", [=](std::vector<uint8_t>& Bytes) { Put32(Bytes, ExportAddress(Bytes, Get16(Bytes, ExportOrdinal(Bytes, 1))), ExportRva); }, "export NodeFormatterTable is forwarded"},
      {"export address outside every section", [](std::vector<uint8_t>& Bytes) { Put32(Bytes, ExportAddress(Bytes, Get16(Bytes, ExportOrdinal(Bytes, 2))), 0x10); }, "export NodeParserTable address 0x10 is not inside a section"},
  };
}

TEST(PeLoader, RefusesEachMalformedVariant) {
  for (const MalformedCase& Case : MalformedCases()) {
    SCOPED_TRACE(Case.What);
    // A fresh copy for each case, so that patches do not add up.
    std::vector<uint8_t> Bytes = ImageFile();
    Case.Patch(Bytes);
    // A patch that writes the value already present would leave a valid image and test nothing.
    ASSERT_NE(Bytes, ImageFile()) << "the patch changed nothing";
    std::string Error;
    EXPECT_FALSE(CheckPeImage(Bytes, &Error).has_value());
    EXPECT_THAT(Error, StartsWith(Case.Message));
    // The case with a newline in the section name depends on this: the name must appear escaped,
    // as \x0A, to keep the message on one line.
    EXPECT_EQ(Error.find('\n'), std::string::npos) << "one line";
    std::string LoadError;
    EXPECT_FALSE(LoadPeImage(Bytes, &LoadError).has_value());
    // Checking and loading must refuse for the same reason, so a caller may use either one and get
    // the same text.
    EXPECT_EQ(LoadError, Error);
  }
}

// Variants a loader must still accept: bytes after the image (where a signature goes)
// and a certificate table there, which is addressed by file offset, not RVA.
TEST(PeLoader, AcceptsTrailingDataAndACertificateTable) {
  const struct {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Patch;
  } Cases[] = {
      {"trailing bytes", [](std::vector<uint8_t>& Bytes) { Bytes.resize(Bytes.size() + 100, 0xCC); }},
      {"a pointer one past the last section's end",
       [](std::vector<uint8_t>& Bytes) {
         const SectionHeader& Last = Headers().Sections.back();
         // Code may legitimately hold an end pointer, so the address just past a section has to
         // pass, unlike the one 0x1000 past the image in the refused cases. The value includes
         // ImageBase because the file stores linked addresses.
         Put64(Bytes, Headers().FileOffset(FirstRelocatedField()), ImageBase() + Last.VirtualAddress + Last.VirtualSize);
       }},
      {"certificate table after the image",
       [](std::vector<uint8_t>& Bytes) {
         // Taken before the resize, so the table starts exactly where the original file ended;
         // read afterwards, it would point past the last byte.
         const uint32_t Offset = static_cast<uint32_t>(Bytes.size());
         Bytes.resize(Bytes.size() + 0x20000, 0xCC);  // the table may lie past SizeOfImage
         Put32(Bytes, Headers().Directory(4), Offset);
         Put32(Bytes, Headers().Directory(4) + 4, 0x20000);
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::vector<uint8_t> Bytes = ImageFile();
    Case.Patch(Bytes);
    std::string Error;
    std::optional<LoadedImage> Image = LoadPeImage(Bytes, &Error);
    ASSERT_TRUE(Image) << Error;
    // Acceptance alone is not enough: the export lookup must still work on the changed image.
    EXPECT_NE(Image->Export("NodeParserTable"), nullptr);
  }
}

TEST(PeLoader, RefusesEveryTruncation) {
  const std::vector<uint8_t>& File = ImageFile();
  const uint32_t SizeOfHeaders = Get32(File, Headers().Optional + 60);
  // The lengths sit at the edges of what the loader has to read: around the 64-byte DOS header,
  // inside the optional header, one byte short of the headers, the headers complete but without
  // section data, and one byte short of the whole file.
  const size_t Lengths[] = {0, 1, 63, 64, 0x7C, 0x80, Headers().Optional + 1, Headers().Optional + 200,
                            SizeOfHeaders - 1, SizeOfHeaders, File.size() / 2, File.size() - 1};
  for (size_t Length : Lengths) {
    SCOPED_TRACE("truncated to " + std::to_string(Length) + " of " + std::to_string(File.size()) + " bytes");
    std::vector<uint8_t> Bytes(File.begin(), File.begin() + Length);
    std::string Error;
    EXPECT_FALSE(CheckPeImage(Bytes, &Error).has_value());
    // Searched anywhere in the message, because the part reported as missing changes with the
    // length.
    EXPECT_THAT(Error, HasSubstr("outside the file"));
  }
}

TEST(PeLoader, ReportsAFileItCannotRead) {
  std::string Error;
  // The path does not exist, so the failure comes from reading and not from a check. The message
  // must start with the path; the system's reason after it is left open.
  EXPECT_FALSE(LoadPeImageFile("/nonexistent/regulatory.efi", &Error).has_value());
  EXPECT_THAT(Error, StartsWith("/nonexistent/regulatory.efi: cannot read: "));
}

// Random damage to the headers and tables: every variant is either refused with a
// message or accepted and loadable, never a crash (the sanitizer build sees every
// out-of-bounds read).
TEST(PeLoader, SurvivesRandomDamage) {
  const std::vector<uint8_t>& File = ImageFile();
  // A fixed seed, and a generator whose sequence the C++ standard defines, so a reported trial
  // number damages the same bytes on the next run of the same image.
  std::mt19937 Random(20261222);
  const uint32_t SizeOfHeaders = Get32(File, Headers().Optional + 60);
  const size_t Reloc = FirstRelocationBlock();
  const size_t Exports = ExportTable();
  // Each pair is a start offset and a length, not an end. The three regions are the headers, the
  // relocation data and the start of the export data.
  const size_t Regions[][2] = {{0, SizeOfHeaders}, {Reloc, Headers().Named(".reloc").RawSize}, {Exports, 0x100}};
  size_t Accepted = 0, Refused = 0;
  for (int Trial = 0; Trial < 3000; ++Trial) {
    std::vector<uint8_t> Bytes = File;
    // Takes the regions in turn, which gives each of them 1000 of the 3000 trials.
    const auto& Region = Regions[Trial % 3];
    // Between 1 and 6 bytes per trial: a few changes leave many other fields intact, so the damage
    // can get past the first checks.
    const int Changes = 1 + Random() % 6;
    for (int Change = 0; Change < Changes; ++Change) {
      const size_t Offset = Region[0] + Random() % Region[1];
      // One write in four is 0xFF, which pushes sizes and addresses towards their maximum, where
      // sums overflow. A random byte may equal the old one, so a trial can leave the image
      // unchanged.
      Bytes.at(Offset) = (Random() % 4 == 0) ? 0xFF : static_cast<uint8_t>(Random());
    }
    std::string Error;
    // Loads instead of only checking, so an accepted variant is also mapped, relocated and
    // protected.
    std::optional<LoadedImage> Image = LoadPeImage(Bytes, &Error);
    if (Image) {
      ++Accepted;
      // On success the error text must stay empty, so a message is present exactly when the image
      // is refused.
      EXPECT_TRUE(Error.empty()) << "trial " << Trial;
      (void)Image->Export("NodeParserTable");
    } else {
      ++Refused;
      EXPECT_FALSE(Error.empty()) << "trial " << Trial << " refused without a message";
    }
  }
  // Both outcomes must occur; otherwise the trials would exercise only the accepting or only the
  // refusing path.
  EXPECT_GT(Refused, 0u);
  EXPECT_GT(Accepted, 0u) << "damage to unchecked bytes must not be refused";
}

}  // namespace

#else

// Built when no image path is defined. A null backend is then the expected answer, not a failure.
TEST(ImageBackend, NotBuilt) { EXPECT_EQ(ImageBackend(), nullptr); }

#endif
