// A raw disk image with one FAT EFI system partition, made and read with mtools: no
// mounting and no root needed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A disk tool failed: the message names the command and quotes its output.
class EspDiskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct EspFile {
  std::string Name;  // in the partition's root, "regulatory.efi"
  std::vector<uint8_t> Bytes;
};

// Where the partition starts: 1 MiB, sector 2048. mtools reaches it as "DISK@@1M".
inline constexpr uint64_t EspOffsetBytes = 1024 * 1024;

// Writes Disk afresh: a 64 MiB sparse raw image whose MBR (disk signature 0x5245474C)
// has one partition of type 0xEF from sector 2048 to the end, formatted FAT by mformat,
// holding Files. Throws EspDiskError when a tool fails.
void MakeEspDisk(const std::filesystem::path& Disk, const std::vector<EspFile>& Files);

// The bytes of the file Name in the partition's root; nullopt when mcopy reports that
// file not found (File "::/NAME" not found). Any other failure throws EspDiskError.
std::optional<std::vector<uint8_t>> ReadEspFile(const std::filesystem::path& Disk, const std::string& Name);
