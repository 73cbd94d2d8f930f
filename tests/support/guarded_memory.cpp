// Bytes placed flush against an inaccessible page (see guarded_memory.h).
#include "tests/support/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

// Maps whole pages, makes the last one inaccessible and copies the bytes so that they end Shift
// bytes before it. With Shift 0, the first access past the end faults at once.
GuardedBytes::GuardedBytes(const void* Bytes, size_t Count, size_t Shift) {
  const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up and adds a spare page: 10 bytes with 4096-byte pages give two data pages, and Data_
  // starts at offset 8182.
  const size_t DataPages = (Count + Shift + Page - 1) / Page + 1;
  MappingSize_ = (DataPages + 1) * Page;
  Mapping_ = mmap(nullptr, MappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping_ == MAP_FAILED) {
    Mapping_ = nullptr;
    throw std::runtime_error("mmap failed for guarded bytes");
  }
  uint8_t* Guard = static_cast<uint8_t*>(Mapping_) + DataPages * Page;
  if (mprotect(Guard, Page, PROT_NONE) != 0) {
    // The destructor does not run when a constructor throws, so the mapping is released here.
    munmap(Mapping_, MappingSize_);
    Mapping_ = nullptr;
    throw std::runtime_error("mprotect failed for guarded bytes");
  }
  Data_ = Guard - Shift - Count;
  if (Count != 0) {
    std::memcpy(Data_, Bytes, Count);
  }
}

GuardedBytes::~GuardedBytes() {
  if (Mapping_ != nullptr) {
    munmap(Mapping_, MappingSize_);
  }
}
