// Bytes placed flush against an inaccessible page, so a routine that reads one byte
// past what it was given crashes the test instead of passing by luck.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBytes {
 public:
  // Copies Count bytes so that the last one is the last readable byte before a
  // PROT_NONE page. Shift moves the copy that many bytes down from the page, for tests
  // that need an odd start address with the guard a known distance behind it. Throws
  // std::runtime_error when the mapping cannot be made.
  GuardedBytes(const void* Bytes, size_t Count, size_t Shift = 0);
  explicit GuardedBytes(const std::vector<uint8_t>& Bytes, size_t Shift = 0)
      : GuardedBytes(Bytes.data(), Bytes.size(), Shift) {}
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* Data() { return Data_; }
  const uint8_t* Data() const { return Data_; }

 private:
  void* Mapping_ = nullptr;
  size_t MappingSize_ = 0;
  uint8_t* Data_ = nullptr;
};
