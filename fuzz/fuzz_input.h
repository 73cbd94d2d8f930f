// Helpers the fuzz targets share: carving an input into fields, checking that a call
// left no pool behind or that an error is one line, and checking the shape of a device
// path a conversion returned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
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
  // Up to Count bytes (fewer at the input's end).
  std::vector<uint8_t> TakeBytes(size_t Count) {
    std::vector<uint8_t> Taken;
    while (Count-- > 0 && Remaining() > 0) Taken.push_back(Byte());
    return Taken;
  }
  // The rest of the input, in an allocation of exactly its size, so that a read past
  // its end is an overrun the sanitizer sees.
  std::vector<uint8_t> RestAsBytes() {
    std::vector<uint8_t> Bytes(Data_ + Offset_, Data_ + Size_);
    Bytes.shrink_to_fit();
    Offset_ = Size_;
    return Bytes;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

// Aborts (a finding) when pool blocks are left behind after a call that owns none, or
// other than Kept blocks when the firmware itself kept some (a FreePool made to fail).
inline void RequireNoLeak(const char* What, size_t Kept = 0) {
  if (SimulatedFirmware::Instance().LiveBlocks() != Kept) {
    std::fprintf(stderr, "%s left %zu pool blocks behind\n", What, SimulatedFirmware::Instance().LiveBlocks());
    std::abort();
  }
}

// Stops the run (a finding) with a one-line reason; a fuzz target's own consistency
// checks end here rather than in a bare trap so the log says which check failed.
[[noreturn]] inline void Finding(const std::string& What) {
  std::fprintf(stderr, "finding: %s\n", What.c_str());
  std::abort();
}

// Stops the run (a finding) when Error, the message a routine gave for refusing its
// input, is empty or runs over more than one line.
inline void RequireOneLine(const std::string& Error, const std::string& What) {
  if (Error.empty() || Error.find('\n') != std::string::npos) {
    Finding(What + ": the error is not one line: " + Error);
  }
}

// True for a whole device path as a converter hands one out: nodes of Length 4 or more
// that tile the bytes exactly, the last one the end-of-path node 7F FF 04 00. Sets
// *EarlyEnd when an end-of-path node also sits before it (a text can ask for one in the
// generic form, "Path(0x7F,0xFF)"): a reader of the path stops there.
inline bool IsWholeDevicePath(const std::vector<uint8_t>& Path, bool* EarlyEnd) {
  size_t Offset = 0;
  *EarlyEnd = false;
  while (Offset + 4 <= Path.size()) {
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    if (Length < 4 || Offset + Length > Path.size()) return false;
    bool EndOfPath = Path[Offset] == 0x7F && Path[Offset + 1] == 0xFF;
    if (Offset + Length == Path.size()) return EndOfPath && Length == 4;
    *EarlyEnd = *EarlyEnd || EndOfPath;
    Offset += Length;
  }
  return false;
}
