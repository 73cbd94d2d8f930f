// Wide text placed flush against an inaccessible page, so a routine that reads one
// character past what it was given crashes the test instead of passing by luck.
#pragma once
#include <cstddef>
#include <string>

#include "platform/uefi.h"
#include "tests/support/guarded_memory.h"

class GuardedWideText {
 public:
  // Copies Text so that its last unit is the last readable unit before a PROT_NONE page.
  // With Terminate the copy ends in a NUL (the NUL is that last unit); without it the
  // text is unterminated and any read past its end faults.
  explicit GuardedWideText(const std::u16string& Text, bool Terminate = true)
      : Bytes_(Terminate ? (Text + u'\0').data() : Text.data(), (Text.size() + (Terminate ? 1 : 0)) * sizeof(CHAR16)) {}

  CHAR16* Data() { return reinterpret_cast<CHAR16*>(Bytes_.Data()); }

 private:
  GuardedBytes Bytes_;
};
