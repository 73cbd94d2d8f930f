// The print engine's number converter: "d", "u", "x", "X" and "p", laid out with their
// sign, zeros and padding, through the writer.
#pragma once
#include <stdarg.h>

#include "base/print_digits.h"
#include "base/print_structs.h"
#include "base/print_writer.h"
#include "platform/uefi.h"

// Emits the DigitCount digits of Value with no separators: straight into the output
// when they all fit, else built in Scratch (at least 20 bytes) and cut by the writer.
PRINT_STAGE_INLINE void EmitDigits(PrintWriter* Writer, UINT64 Value, UINTN DigitCount, bool Hexadecimal,
                                   CHAR8* Scratch) {
  if (DigitCount == 0) {
    return;
  }
  UINT8* Slots = PrintWriterReserve(Writer, DigitCount);
  if (Slots != nullptr) {
    if (Writer->Step == 1) {
      Hexadecimal ? WriteHexadecimalDigits<1>(Slots, Value, DigitCount) : WriteDecimalDigits<1>(Slots, Value, DigitCount);
    } else {
      Hexadecimal ? WriteHexadecimalDigits<2>(Slots, Value, DigitCount) : WriteDecimalDigits<2>(Slots, Value, DigitCount);
    }
    return;
  }
  if (Writer->CountOnly) {
    PrintWriterAddCount(Writer, DigitCount);
    return;
  }
  UINT8* Digits = reinterpret_cast<UINT8*>(Scratch);
  Hexadecimal ? WriteHexadecimalDigits<1>(Digits, Value, DigitCount) : WriteDecimalDigits<1>(Digits, Value, DigitCount);
  PrintWriterText(Writer, Digits, 1, DigitCount);
}

// The directive's flags with those its conversion character implies: "u" clears "+"
// and is unsigned, "x" is hexadecimal, "X" also zero-padded, and "p" is a zero-padded
// 64-bit hexadecimal number without sign flags.
inline UINT32 IntegerFlags(const PrintDirective* Directive) {
  UINT32 Flags = Directive->Flags;
  switch (Directive->Conversion) {
    case 'u':
      return (Flags & ~static_cast<UINT32>(PrintPlusSign)) | PrintUnsigned;
    case 'x':
      return Flags | PrintHex;
    case 'X':
      return Flags | PrintHex | PrintZeroPad;
    case 'p':
      return (Flags & ~static_cast<UINT32>(PrintPlusSign | PrintBlankSign | PrintZeroPad)) | PrintLong | PrintZeroPad |
             PrintHex;
    default:
      return Flags;
  }
}

// The argument of a number directive with these flags: 64 bits with PrintLong, else a
// 32-bit int, sign-extended.
inline UINT64 TakeIntegerArgument(va_list* Arguments, UINT32 Flags) {
  if (Flags & PrintLong) {
    return va_arg(*Arguments, UINT64);
  }
  return static_cast<UINT64>(static_cast<INT64>(va_arg(*Arguments, int)));
}

// True for the number directives most formats are made of ("%d", "%lx", "%02X", "%8u"):
// no "-", "+", " ", "," or "." among the flags (IntegerFlags applied).
inline bool IsPlainInteger(UINT32 Flags) {
  return (Flags & (PrintLeftJustify | PrintPlusSign | PrintBlankSign | PrintCommaGroups | PrintPrecisionGiven)) == 0;
}

// Emits a number whose flags pass IsPlainInteger, exactly as EmitInteger lays it out,
// with none of its work for the flags such a number cannot have: the "-" of a negative
// signed decimal, then zeros up to the width (with the 0 flag) or blanks before the sign
// (without it), then the digits. What shows it prints the same as EmitInteger is the
// print engine's fuzz target, which runs both on every directive IsPlainInteger accepts
// and compares the bytes written and the counts, and the engine's test of the two over
// a table of widths, values and buffer sizes.
PRINT_STAGE_INLINE void EmitPlainInteger(PrintWriter* Writer, UINT32 Flags, UINTN Width, UINT64 Value,
                                         CHAR8* Scratch) {
  bool Negative = false;
  bool Hexadecimal = (Flags & PrintHex) != 0;
  if (!(Flags & PrintLong) && (Hexadecimal || (Flags & PrintUnsigned))) {
    Value = static_cast<UINT32>(Value);
  } else if (!Hexadecimal && !(Flags & PrintUnsigned) && static_cast<INT64>(Value) < 0) {
    Negative = true;
    Value = 0 - Value;  // unsigned negation also gives the magnitude of INT64 minimum
  }
  UINTN DigitCount = Hexadecimal ? HexadecimalDigitCount(Value) : DecimalDigitCount(Value);
  UINTN Length = DigitCount + (Negative ? 1 : 0);
  if ((Flags & PrintWidthGiven) && Width > Length) {
    if (Flags & PrintZeroPad) {
      if (Negative) {
        PrintWriterPut(Writer, '-');
      }
      PrintWriterRepeat(Writer, '0', Width - Length);
      EmitDigits(Writer, Value, DigitCount, Hexadecimal, Scratch);
      return;
    }
    PrintWriterRepeat(Writer, ' ', Width - Length);
  }
  if (Negative) {
    PrintWriterPut(Writer, '-');
  }
  EmitDigits(Writer, Value, DigitCount, Hexadecimal, Scratch);
}

// Emits one number with flags Flags (IntegerFlags applied), the directive's width and
// precision, and its argument Value as TakeIntegerArgument read it: the prefix ("-" for
// a negative signed decimal, else "+" or " " as the flags ask), the digits (none for the
// value 0 with precision 0), the commas of decimal groups, and the layout: padding
// blanks before or after, the prefix, zeros up to the precision (the width, with the 0
// flag and a width but no "-" and no precision), the digits.
// Example: "%+06d" of 42 -> "+00042"; "%,d" of 1234567 -> "1,234,567"; "%-5x|" of 255 -> "FF   |".
void EmitInteger(PrintWriter* Writer, UINT32 Flags, UINTN Width, UINTN Precision, UINT64 Value, CHAR8* Scratch);

// Converts and emits one number directive ("d", "u", "x", "X", "p"), taking its argument.
PRINT_STAGE_INLINE void ConvertInteger(PrintWriter* Writer, const PrintDirective* Directive, va_list* Arguments,
                                       CHAR8* Scratch) {
  UINT32 Flags = IntegerFlags(Directive);
  UINT64 Value = TakeIntegerArgument(Arguments, Flags);
  if (IsPlainInteger(Flags)) {
    EmitPlainInteger(Writer, Flags, Directive->Width, Value, Scratch);
  } else {
    EmitInteger(Writer, Flags, Directive->Width, Directive->Precision, Value, Scratch);
  }
}
