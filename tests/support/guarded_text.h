// Wide text placed flush against an inaccessible page, so a routine that reads one
// character past what it was given crashes the test instead of passing by luck.
#pragma once
#include <cstddef>
#include <string>

#include "platform/uefi.h"

class GuardedWideText {
 public:
  // Copies Text so that its last unit is the last readable unit before a PROT_NONE page.
  // With Terminate the copy ends in a NUL (the NUL is that last unit); without it the
  // text is unterminated and any read past its end faults.
  explicit GuardedWideText(const std::u16string& Text, bool Terminate = true);
  ~GuardedWideText();
  GuardedWideText(const GuardedWideText&) = delete;
  GuardedWideText& operator=(const GuardedWideText&) = delete;

  CHAR16* Data() { return Text_; }

 private:
  void* Mapping_ = nullptr;
  size_t MappingSize_ = 0;
  CHAR16* Text_ = nullptr;
};
