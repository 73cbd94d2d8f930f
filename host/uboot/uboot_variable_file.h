// U-Boot's file of non-volatile UEFI variables, ubootefi.var in the EFI system
// partition's root, read back after a boot.
//
// Layout (little-endian): u64 reserved, the 8 bytes "UbEfiVa\x01", u32 length of the
// whole file, u32 CRC32 of the bytes from offset 24 to that length; then from offset 24
// the variables, each starting 8-byte aligned: u32 data length, u32 attributes, u64
// time, the 16-byte vendor GUID, the name in UTF-16 with its terminating 0, the data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi.h"

struct UbootStoredVariable {
  std::u16string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  uint64_t Time = 0;
  std::vector<uint8_t> Data;
};

struct UbootVariableFile {
  bool Ok = false;
  std::string Error;  // what is wrong and at which byte offset, when not Ok
  std::vector<UbootStoredVariable> Variables;  // in file order
};

// Reads the file's bytes. Not Ok when it is shorter than its header, the magic or the
// length does not match, the CRC32 is wrong, or a variable runs past the length (its name
// unterminated within it, say). Never reads outside Bytes.
UbootVariableFile ParseUbootVariableFile(const std::vector<uint8_t>& Bytes);

// The CRC32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), as UEFI's CalculateCrc32
// and U-Boot's variable file use it: "123456789" -> 0xCBF43926.
uint32_t Crc32(const uint8_t* Bytes, size_t Size);
