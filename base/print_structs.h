// The plain data the print engine's stages pass each other: the caller's mode, read once
// per call, and one directive as the reader found it.
#pragma once
#include "platform/uefi.h"

// The stages a common directive passes through, forced inline into the engine's main
// loop: the compiler's own choice kept them as calls, which the benchmarks of bench/
// measured as the slower build.
#define PRINT_STAGE_INLINE __attribute__((always_inline)) inline

// The caller's mode, from the mode bits of base/print.h; no other bit of the caller's
// word has an effect.
struct PrintMode {
  bool OutputWide;  // output characters are 16 bits (else 8)
  bool FormatWide;  // format characters are 16 bits (else 8)
  bool CountOnly;   // write nothing; count what would be written
};

// A directive's own flags, set while it is read and by its conversion character.
enum PrintDirectiveFlag : UINT32 {
  PrintLeftJustify = 0x1u,       // "-": pad after the text instead of before
  PrintPlusSign = 0x2u,          // "+": a non-negative number gets the prefix "+"
  PrintBlankSign = 0x4u,         // " ": a non-negative number gets a blank prefix
  PrintCommaGroups = 0x8u,       // ",": decimal digits grouped by three
  PrintLong = 0x10u,             // "l", "L", "p": the numeric argument is 64 bits
  PrintZeroPad = 0x20u,          // "0", "X", "p": numbers padded with "0" to the width
  PrintHex = 0x80u,              // "x", "X", "p": radix 16
  PrintWidthGiven = 0x200u,      // width digits or "*"
  PrintPrecisionGiven = 0x800u,  // "."
  PrintUnsigned = 0x4000u,       // "u": the decimal argument is unsigned
};

// One directive: its flags, its width (0 until given), its precision (1 until given) and
// its conversion character, 0 when the format ended inside the directive. For a line
// break in the format, the directive is that character alone.
struct PrintDirective {
  UINT32 Flags;
  UINTN Width;
  UINTN Precision;
  CHAR16 Conversion;

  bool operator==(const PrintDirective&) const = default;
};

// A text to emit: Step 1 for 8-bit characters, 2 for little-endian 16-bit ones, read
// without assuming alignment.
struct PrintText {
  const UINT8* Bytes;
  UINTN Step;
};
