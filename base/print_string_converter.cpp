// The text converter's conversions: texts, characters, GUIDs, times and statuses.
#include "base/print_string_converter.h"

namespace {

// A little-endian field of Bytes bytes (2 or 4) read bytewise: GUIDs and times handed
// to the engine often lie unaligned inside device path nodes.
UINT32 ReadLittleEndian(const UINT8* Field, UINTN Bytes) {
  UINT32 Value = 0;
  for (UINTN Index = Bytes; Index > 0; Index--) {
    Value = (Value << 8) | Field[Index - 1];
  }
  return Value;
}

// Writes the 36 characters of a GUID in 8-4-4-4-12 form (upper-case digits, no
// terminator) from its stored bytes: the first three fields little-endian, the last
// eight bytes in order. The same text as the layout "%08x-%04x-%04x-%02x%02x-%02x..."
// gives, made straight from the bytes instead of through eleven directives.
void GuidText(const UINT8* Guid, CHAR8* Text) {
  static constexpr UINT8 ByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  UINTN Out = 0;
  for (UINTN Index = 0; Index < 16; Index++) {
    if (Index == 4 || Index == 6 || Index == 8 || Index == 10) {
      Text[Out++] = '-';
    }
    UINT8 Byte = Guid[ByteOrder[Index]];
    Text[Out] = HexDigits[Byte >> 4];
    Text[Out + 1] = HexDigits[Byte & 0xF];
    Out += 2;
  }
}

// Writes Value in decimal, with leading zeros up to Minimum digits, as "%0Nd" prints it,
// and returns the characters written (no terminator): (7, 2) -> "07", (2027, 4) ->
// "2027", (65535, 4) -> "65535".
UINTN PutDecimal(CHAR8* Text, UINT32 Value, UINTN Minimum) {
  CHAR8 Reversed[10];
  UINTN Count = 0;
  do {
    Reversed[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count < Minimum) {
    Reversed[Count++] = '0';
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Text[Index] = Reversed[Count - 1 - Index];
  }
  return Count;
}

// The text of "%t": "MM/DD/YYYY  HH:MM" from the time's Month, Day, Year, Hour and
// Minute, as the layout "%02d/%02d/%04d  %02d:%02d" gives it, terminated. At most 22
// characters, since no field has more digits than its type holds.
void TimeText(const UINT8* Time, CHAR8* Text) {
  UINTN Out = PutDecimal(Text, Time[2], 2);
  Text[Out++] = '/';
  Out += PutDecimal(Text + Out, Time[3], 2);
  Text[Out++] = '/';
  Out += PutDecimal(Text + Out, ReadLittleEndian(Time, 2), 4);
  Text[Out++] = ' ';
  Text[Out++] = ' ';
  Out += PutDecimal(Text + Out, Time[4], 2);
  Text[Out++] = ':';
  Out += PutDecimal(Text + Out, Time[5], 2);
  Text[Out] = 0;
}

// The status text of "%r": a table entry, or the low 32 bits as eight upper-case
// hexadecimal digits, as "%08X" gives them (in Scratch).
const CHAR8* StatusText(EFI_STATUS Status, CHAR8* Scratch) {
  if (Status & EFI_ERROR_BIT) {
    EFI_STATUS Code = Status & ~EFI_ERROR_BIT;
    if (Code >= 1 && Code <= StatusErrorCount) {
      return StatusTextTable[StatusWarningCount + Code];
    }
  } else if (Status <= StatusWarningCount) {
    return StatusTextTable[Status];
  }
  for (UINTN Index = 0; Index < 8; Index++) {
    Scratch[Index] = HexDigits[(Status >> (28 - 4 * Index)) & 0xF];
  }
  Scratch[8] = 0;
  return Scratch;
}

}  // namespace

void ConvertText(PrintWriter* Writer, PrintDirective* Directive, va_list* Arguments, CHAR8* Scratch) {
  PrintText Text;
  switch (Directive->Conversion) {
    case 0:
      Text = NarrowText("");
      break;
    case 'a':
    case 's':
    case 'S':
      Text = TakeTextArgument(Arguments, Directive->Conversion);
      if (!(Directive->Flags & PrintPrecisionGiven)) {
        Directive->Precision = 0;
      }
      break;
    case 'g': {
      const UINT8* Guid = reinterpret_cast<const UINT8*>(va_arg(*Arguments, const EFI_GUID*));
      if (Guid == nullptr) {
        Text = NarrowText(NullGuidText);
        break;
      }
      GuidText(Guid, Scratch);
      Scratch[GuidTextLength] = 0;
      Text = NarrowText(Scratch);
      break;
    }
    case 't': {
      // Only Year (offset 0), Month (2), Day (3), Hour (4) and Minute (5) are read.
      const UINT8* Time = reinterpret_cast<const UINT8*>(va_arg(*Arguments, const EFI_TIME*));
      if (Time == nullptr) {
        Text = NarrowText(NullTimeText);
        break;
      }
      TimeText(Time, Scratch);
      Text = NarrowText(Scratch);
      break;
    }
    case 'r':
      Text = NarrowText(StatusText(va_arg(*Arguments, EFI_STATUS), Scratch));
      break;
    default: {
      // "c" takes its character from the argument; any other character stands for itself.
      CHAR16 Character =
          Directive->Conversion == 'c' ? static_cast<CHAR16>(va_arg(*Arguments, int)) : Directive->Conversion;
      Scratch[0] = static_cast<CHAR8>(Character & 0xFF);
      Scratch[1] = static_cast<CHAR8>(Character >> 8);
      Scratch[2] = 0;
      Scratch[3] = 0;
      Text = PrintText{reinterpret_cast<const UINT8*>(Scratch), 2};
      break;
    }
  }
  EmitMeasuredText(Writer, Directive, Text);
}
