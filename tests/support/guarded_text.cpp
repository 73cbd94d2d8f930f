// Wide text placed flush against an inaccessible page (see guarded_text.h).
#include "tests/support/guarded_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Copies wide text, with its NUL if asked for, to the end of a readable mapping whose next page is
// PROT_NONE. The destructor unmaps the data pages and the guard together.
GuardedWideText::GuardedWideText(const std::u16string& Text, bool Terminate) {
  const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t Units = Text.size() + (Terminate ? 1 : 0);
  const size_t Bytes = Units * sizeof(CHAR16);
  const size_t DataPages = (Bytes + Page - 1) / Page + 1;
  MappingSize_ = (DataPages + 1) * Page;
  Mapping_ = mmap(nullptr, MappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping_ == MAP_FAILED) {
    Mapping_ = nullptr;
    throw std::runtime_error("mmap failed for a guarded text");
  }
  char* Guard = static_cast<char*>(Mapping_) + DataPages * Page;
  if (mprotect(Guard, Page, PROT_NONE) != 0) {
    // The destructor does not run when a constructor throws, so the mapping is released here.
    munmap(Mapping_, MappingSize_);
    Mapping_ = nullptr;
    throw std::runtime_error("mprotect failed for a guarded text");
  }
  // Counting back from the guard puts the final unit against it: "ab" with its NUL takes 6 bytes
  // and starts at Guard - 6.
  Text_ = reinterpret_cast<CHAR16*>(Guard - Bytes);
  std::memcpy(Text_, Text.data(), Text.size() * sizeof(CHAR16));
  if (Terminate) {
    Text_[Text.size()] = 0;
  }
}

GuardedWideText::~GuardedWideText() {
  if (Mapping_ != nullptr) {
    munmap(Mapping_, MappingSize_);
  }
}
