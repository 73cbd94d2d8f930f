// FormatEngine called with its arguments inline, as FormatInto is called, so a test or
// fuzz target can hold the two entry points to the same text.
#pragma once
#include <cstdarg>

#include "base/print.h"

inline UINTN ThroughFormatEngine(void* Buffer, UINTN Size, UINTN Flags, const void* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Result = FormatEngine(Buffer, Size, Flags, Format, Arguments);
  va_end(Arguments);
  return Result;
}
