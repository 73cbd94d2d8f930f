// Guarded copies of device path bytes.
#include "tests/support/guarded_path_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

// Maps anonymous pages, makes the last one PROT_NONE and copies the bytes so that they end Shift
// bytes below it. The destructor unmaps the whole range, guard page included.
GuardedPathBytes::GuardedPathBytes(const std::vector<uint8_t>& Bytes, size_t Shift) {
  size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up and adds one, so that empty input still has a readable page: with 4096-byte pages,
  // 10 bytes and a Shift of 1 give 2.
  size_t DataPages = (Bytes.size() + Shift + Page - 1) / Page + 1;
  MappingSize_ = (DataPages + 1) * Page;
  Mapping_ = mmap(nullptr, MappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping_ == MAP_FAILED) {
    Mapping_ = nullptr;
    throw std::runtime_error("mmap failed");
  }
  uint8_t* Guard = static_cast<uint8_t*>(Mapping_) + DataPages * Page;
  if (mprotect(Guard, Page, PROT_NONE) != 0) {
    munmap(Mapping_, MappingSize_);
    throw std::runtime_error("mprotect failed");
  }
  Data_ = Guard - Shift - Bytes.size();
  if (!Bytes.empty()) std::memcpy(Data_, Bytes.data(), Bytes.size());
}

GuardedPathBytes::~GuardedPathBytes() {
  if (Mapping_ != nullptr) munmap(Mapping_, MappingSize_);
}
