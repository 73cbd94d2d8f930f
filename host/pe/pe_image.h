// The host's PE32+ image loader: checks a UEFI driver image byte by byte, maps it into
// this process, relocates it, protects it and lets the host call into it.
//
// The file is untrusted. CheckPeImage is a pure function of the bytes (no I/O, no
// mapping, no exit or abort): it either lays the image out in memory with every header,
// section, relocation and export checked, or refuses it with a one-line message naming
// the failed check, e.g.
//   "bad PE signature: expected \"PE\\0\\0\" at offset 0x78".
// LoadPeImage then only copies, relocates and protects what the check produced.
//
// What is accepted: PE32+ (optional-header magic 0x20B) for x86-64 (machine 0x8664),
// subsystem EFI boot service driver (11) only, since the simulated firmware offers a boot
// service driver's environment and nothing else; an executable image with base
// relocations (IMAGE_REL_BASED_DIR64 and ABSOLUTE padding), without imports (there is no
// one to import from), with sections aligned to at least a 4 KiB page so that each gets
// its own protection, with no section both writable and executable and none empty, and
// with every data directory inside one section's memory (the export and relocation
// directories, which the loader reads, inside the bytes that came from the file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uefi.h"

// The memory protection a section gets once the image is mapped.
enum class PeProtection { ReadOnly, ReadWrite, ReadExecute };

struct PeSection {
  std::string Name;        // up to 8 characters, as in the section table
  uint32_t VirtualAddress; // RVA, a multiple of the section alignment
  uint32_t MemorySize;     // its VirtualSize: bytes it spans in memory (before page rounding), never 0
  uint32_t Characteristics;
  PeProtection Protection;
  uint32_t FileSize = 0;   // the first bytes of it copied from the file; the rest reads as zero
};

struct PeExport {
  std::string Name;
  uint32_t Rva;  // inside a section
};

// A checked image, laid out as the firmware would place it at its preferred ImageBase.
struct PeLayout {
  uint64_t ImageBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t SectionAlignment = 0;
  uint32_t EntryPoint = 0;  // RVA inside an executable section
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  std::vector<PeSection> Sections;
  std::vector<uint32_t> Dir64Relocations;  // RVAs of the 8-byte fields to rebase
  std::vector<PeExport> Exports;
  std::vector<uint8_t> Memory;  // SizeOfImage bytes: headers and sections, zero elsewhere
};

// The largest SizeOfImage accepted. The driver is tens of kilobytes; the limit keeps a
// hostile header from making the loader reserve gigabytes.
inline constexpr uint32_t PeMaxImageSize = 16u << 20;

// Checks File and lays it out in memory. Returns the layout, or nullopt with a one-line
// message in *Error (when Error is not NULL) naming the first check that failed.
// Never reads outside File; any byte sequence is safe to pass.
std::optional<PeLayout> CheckPeImage(std::span<const uint8_t> File, std::string* Error);

// An image mapped into this process. Move-only; unmapped when destroyed.
class LoadedImage {
 public:
  LoadedImage(LoadedImage&& Other) noexcept;
  LoadedImage& operator=(LoadedImage&& Other) noexcept;
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  ~LoadedImage();

  // The address of the export called Name, or NULL when the image exports no such name.
  const void* Export(std::string_view Name) const;
  // The image's entry point at its mapped address.
  EFI_IMAGE_ENTRY_POINT Entry() const;
  uint8_t* Base() const { return Base_; }
  // What the check found (sections, relocations, exports); Memory is released.
  const PeLayout& Layout() const { return Layout_; }

 private:
  friend std::optional<LoadedImage> LoadPeImage(std::span<const uint8_t> File, std::string* Error);
  LoadedImage(uint8_t* Mapping, size_t MappingSize, uint8_t* Base, PeLayout Layout);
  void Release();

  uint8_t* Mapping_ = nullptr;  // what mmap returned (Base_ rounded down, possibly)
  size_t MappingSize_ = 0;
  uint8_t* Base_ = nullptr;     // where RVA 0 sits
  PeLayout Layout_;
};

// Checks File with CheckPeImage, then maps it at an address other than its ImageBase
// (so its base relocations always run), applies the relocations and gives each section
// its protection: code r-x, read-only data r--, writable data rw-, headers r--, gaps
// none. Returns nullopt with a one-line message in *Error when the check or the mapping
// fails. Does not call the entry point.
std::optional<LoadedImage> LoadPeImage(std::span<const uint8_t> File, std::string* Error);

// The largest file LoadPeImageFile reads (a signed image may carry data past its
// SizeOfImage, but not this much).
inline constexpr size_t PeMaxFileSize = 64u << 20;

// Reads the regular file at Path (at most PeMaxFileSize bytes) and loads it as above.
// Every message starts with the path: "<Path>: cannot read: <reason>" when the file
// cannot be read, is not a regular file or is too large, else "<Path>: <check message>".
std::optional<LoadedImage> LoadPeImageFile(const std::string& Path, std::string* Error);

// Calls the image's entry point the way the firmware's dispatcher would: with an image
// handle and the simulated firmware's system table. Returns the entry point's status.
EFI_STATUS StartLoadedImage(const LoadedImage& Image);
