// The upper-case hexadecimal digits, the one table every routine of the image that
// writes a hexadecimal digit takes it from.
#pragma once
#include "platform/uefi.h"

// HexDigits[Value] is the digit of a value from 0 to 15; 8-bit and wide text alike
// take their digits from it (a wide character is the digit widened).
inline constexpr CHAR8 HexDigits[] = "0123456789ABCDEF";
