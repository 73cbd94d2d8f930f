// Helpers the fuzz targets share: carving an input into fields, and checking that a
// call left no pool behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"

// Reads an input front to back; past its end every read gives 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* Data, size_t Size) : Data_(Data), Size_(Size) {}
  uint8_t Byte() { return Offset_ < Size_ ? Data_[Offset_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  size_t Remaining() const { return Size_ - Offset_; }
  // The rest of the input as a NUL-terminated wide text, in an allocation of exactly
  // its size, so that a read past the NUL is an overrun the sanitizer sees. With Wide,
  // two bytes make a character; otherwise each byte is widened.
  std::vector<CHAR16> RestAsText(bool Wide) {
    std::vector<CHAR16> Text;
    while (Remaining() > 0) {
      CHAR16 Character = Wide ? Word() : Byte();
      Text.push_back(Character);
    }
    Text.push_back(0);
    Text.shrink_to_fit();
    return Text;
  }
  std::vector<uint8_t> RestAsBytes() {
    std::vector<uint8_t> Bytes(Data_ + Offset_, Data_ + Size_);
    Offset_ = Size_;
    return Bytes;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

// Aborts (a finding) when pool blocks are left behind after a call that owns none.
inline void RequireNoLeak(const char* What) {
  if (SimulatedFirmware::Instance().LiveBlocks() != 0) {
    std::fprintf(stderr, "%s left %zu pool blocks behind\n", What, SimulatedFirmware::Instance().LiveBlocks());
    std::abort();
  }
}
