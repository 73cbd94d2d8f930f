// The number converter's general layout, for every flag a number directive may have.
#include "base/print_int_converter.h"

void EmitInteger(PrintWriter* Writer, UINT32 Flags, UINTN Width, UINTN Precision, UINT64 Value, CHAR8* Scratch) {
  CHAR8 Prefix = 0;
  if (Flags & PrintPlusSign) {
    Prefix = '+';
  } else if (Flags & PrintBlankSign) {
    Prefix = ' ';
  }
  bool Hexadecimal = (Flags & PrintHex) != 0;
  if (!Hexadecimal) {
    if (Flags & PrintCommaGroups) {
      Flags &= ~static_cast<UINT32>(PrintZeroPad);
      Precision = 1;
    }
    if (!(Flags & PrintUnsigned)) {
      if (static_cast<INT64>(Value) < 0) {
        Prefix = '-';
        Value = 0 - Value;  // unsigned negation also gives the magnitude of INT64 minimum
      }
    } else if (!(Flags & PrintLong)) {
      Value = static_cast<UINT32>(Value);
    }
  } else {
    Flags &= ~static_cast<UINT32>(PrintCommaGroups);
    if (!(Flags & PrintLong)) {
      Value = static_cast<UINT32>(Value);
    }
  }

  UINTN DigitCount = 0;
  if (Value != 0 || Precision != 0) {
    DigitCount = Hexadecimal ? HexadecimalDigitCount(Value) : DecimalDigitCount(Value);
  }
  bool Commas = (Flags & PrintCommaGroups) && DigitCount > 0;
  UINTN Length = DigitCount + (Commas ? (DigitCount - 1) / 3 : 0);
  if (Prefix != 0) {
    Length++;
    Precision++;
  }
  if ((Flags & PrintZeroPad) && (Flags & PrintWidthGiven) && !(Flags & (PrintLeftJustify | PrintPrecisionGiven))) {
    Precision = Width;
  }

  UINTN Count = Precision > Length ? Precision : Length;
  UINTN Padding = Width > Count ? Width - Count : 0;
  if ((Flags & PrintWidthGiven) && !(Flags & PrintLeftJustify)) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
  if (Prefix != 0) {
    PrintWriterPut(Writer, static_cast<CHAR16>(Prefix));
  }
  PrintWriterRepeat(Writer, '0', Count - Length);
  if (!Commas) {
    EmitDigits(Writer, Value, DigitCount, Hexadecimal, Scratch);
  } else {
    // Groups of three from the right: the first group holds the one to three left over.
    const UINT8* Digits = reinterpret_cast<const UINT8*>(Scratch);
    WriteDecimalDigits<1>(reinterpret_cast<UINT8*>(Scratch), Value, DigitCount);
    UINTN First = DigitCount - 3 * ((DigitCount - 1) / 3);
    PrintWriterText(Writer, Digits, 1, First);
    for (UINTN Index = First; Index < DigitCount; Index += 3) {
      PrintWriterPut(Writer, ',');
      PrintWriterText(Writer, Digits + Index, 1, 3);
    }
  }
  if ((Flags & PrintWidthGiven) && (Flags & PrintLeftJustify)) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
}
