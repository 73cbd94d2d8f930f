// Little-endian integers in byte buffers, the byte order of UEFI structures, efivarfs
// files and PE images. The caller has checked that the bytes are there.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint16_t ReadLittleEndian16(const uint8_t* Bytes) {
  return static_cast<uint16_t>(Bytes[0] | (Bytes[1] << 8));
}

inline uint32_t ReadLittleEndian32(const uint8_t* Bytes) {
  return ReadLittleEndian16(Bytes) | (static_cast<uint32_t>(ReadLittleEndian16(Bytes + 2)) << 16);
}

inline uint64_t ReadLittleEndian64(const uint8_t* Bytes) {
  return ReadLittleEndian32(Bytes) | (static_cast<uint64_t>(ReadLittleEndian32(Bytes + 4)) << 32);
}

// A field of Count bytes (at most 8) as a little-endian number: {0x34, 0x12}, 2 -> 0x1234.
inline uint64_t ReadLittleEndian(const uint8_t* Bytes, size_t Count) {
  uint64_t Value = 0;
  for (size_t Index = Count; Index-- > 0;) Value = (Value << 8) | Bytes[Index];
  return Value;
}

inline void WriteLittleEndian32(uint8_t* Bytes, uint32_t Value) {
  for (int Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}
