// Reading U-Boot's ubootefi.var.
#include "host/uboot/uboot_variable_file.h"

#include <cstring>

#include "host/common/little_endian.h"

namespace {

// Decodes U-Boot's stored variables from bytes already in memory. ParseUbootVariableFile checks
// the header first (size, magic, length, CRC32), then walks the entries, each a 32-byte header, a
// UTF-16 name ended by a zero unit, and the data. Bounds are checked against the stored length
// before bytes are read, and a mismatch returns a fresh result from Refuse, without the variables
// read so far.
constexpr size_t HeaderBytes = 24;
constexpr size_t EntryHeaderBytes = 32;  // data length, attributes, time, GUID
constexpr uint8_t Magic[8] = {'U', 'b', 'E', 'f', 'i', 'V', 'a', 1};

UbootVariableFile Refuse(const std::string& Error) {
  UbootVariableFile File;
  File.Error = Error;
  return File;
}

}  // namespace

uint32_t Crc32(const uint8_t* Bytes, size_t Size) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    // 0u - (Crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
  }
  return ~Crc;
}

UbootVariableFile ParseUbootVariableFile(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < HeaderBytes) {
    return Refuse(std::to_string(Bytes.size()) + " bytes, shorter than the 24-byte header");
  }
  if (std::memcmp(Bytes.data() + 8, Magic, sizeof(Magic)) != 0) {
    return Refuse("no \"UbEfiVa\\x01\" magic at byte offset 8");
  }
  uint64_t Length = ReadLittleEndian32(Bytes.data() + 16);
  // Length includes the header, so 24 means no variables. Bytes of the file behind Length are
  // neither summed nor parsed.
  if (Length < HeaderBytes || Length > Bytes.size()) {
    return Refuse("length " + std::to_string(Length) + " at byte offset 16 does not fit the file's " +
                  std::to_string(Bytes.size()) + " bytes");
  }
  uint32_t Stored = ReadLittleEndian32(Bytes.data() + 20);
  uint32_t Computed = Crc32(Bytes.data() + HeaderBytes, Length - HeaderBytes);
  if (Stored != Computed) {
    return Refuse("CRC32 " + std::to_string(Stored) + " at byte offset 20, but the variables give " +
                  std::to_string(Computed));
  }
  UbootVariableFile File;
  size_t Offset = HeaderBytes;
  while (Offset < Length) {
    if (Length - Offset < EntryHeaderBytes) {
      return Refuse("variable at byte offset " + std::to_string(Offset) + " runs past the length");
    }
    const uint8_t* Entry = Bytes.data() + Offset;
    UbootStoredVariable Variable;
    uint64_t DataLength = ReadLittleEndian32(Entry);
    Variable.Attributes = ReadLittleEndian32(Entry + 4);
    Variable.Time = ReadLittleEndian64(Entry + 8);
    Variable.Guid.Data1 = ReadLittleEndian32(Entry + 16);
    Variable.Guid.Data2 = ReadLittleEndian16(Entry + 20);
    Variable.Guid.Data3 = ReadLittleEndian16(Entry + 22);
    std::memcpy(Variable.Guid.Data4, Entry + 24, 8);
    size_t Position = Offset + EntryHeaderBytes;
    for (;;) {
      // Position never passes Length, so this unsigned subtraction cannot wrap; the data check
      // below relies on the same.
      if (Length - Position < 2) {
        return Refuse("name of the variable at byte offset " + std::to_string(Offset) + " is not ended within the length");
      }
      char16_t Unit = static_cast<char16_t>(ReadLittleEndian16(Bytes.data() + Position));
      Position += 2;
      if (Unit == 0) break;
      Variable.Name.push_back(Unit);
    }
    if (DataLength > Length - Position) {
      return Refuse("data of the variable at byte offset " + std::to_string(Offset) + " (" +
                    std::to_string(DataLength) + " bytes) runs past the length");
    }
    Variable.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(Position),
                         Bytes.begin() + static_cast<std::ptrdiff_t>(Position + DataLength));
    File.Variables.push_back(std::move(Variable));
    // Entries start at multiples of 8: a first entry at 24 with a two-letter name and 1 data byte
    // ends at 63, so the next starts at 64. After the last entry the rounding may pass Length,
    // which just ends the loop.
    Offset = (Position + DataLength + 7) & ~static_cast<size_t>(7);
  }
  File.Ok = true;
  return File;
}
