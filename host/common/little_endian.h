// Little-endian integers in byte buffers, the byte order of UEFI structures, efivarfs
// files and PE images. The caller has checked that the bytes are there.
#pragma once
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

inline void WriteLittleEndian32(uint8_t* Bytes, uint32_t Value) {
  for (int Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}
