// PLACEHOLDER: temporary stand-ins until the print engine is written; every one is replaced.
#include "base/print.h"
const CHAR8* const StatusTextTable[StatusTextCount] = {};
UINTN FormatEngine(void*, UINTN, UINTN, const void*, va_list) { return 0; }
UINTN FormatInto(void*, UINTN, UINTN, const void*, ...) { return 0; }
UINTN WideFormatInto(CHAR16*, UINTN, const CHAR16*, ...) { return 0; }
UINT8* FillRepeated(UINT8* Position, UINT8*, INTN, CHAR16, UINTN) { return Position; }
UINTN WideLengthBounded(const CHAR16*, UINTN) { return 0; }
UINTN NarrowLengthBounded(const CHAR8*) { return 0; }
