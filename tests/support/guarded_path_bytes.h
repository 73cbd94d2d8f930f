// Device path bytes placed flush against an inaccessible page, so a routine that reads
// one byte beyond the bytes it was given crashes the test instead of passing by luck.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedPathBytes {
 public:
  // Copies Bytes so that the last byte is the last readable byte before a PROT_NONE
  // page. Shift moves the copy that many bytes down from the page, for tests that need
  // an odd start address with a guard a known distance behind it.
  explicit GuardedPathBytes(const std::vector<uint8_t>& Bytes, size_t Shift = 0);
  ~GuardedPathBytes();
  GuardedPathBytes(const GuardedPathBytes&) = delete;
  GuardedPathBytes& operator=(const GuardedPathBytes&) = delete;

  const uint8_t* Data() const { return Data_; }

 private:
  void* Mapping_ = nullptr;
  size_t MappingSize_ = 0;
  uint8_t* Data_ = nullptr;
};
