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

// The status text of "%r": a table entry, or the low 32 bits in hexadecimal (in Scratch).
const CHAR8* StatusText(EFI_STATUS Status, CHAR8* Scratch) {
  if (Status & EFI_ERROR_BIT) {
    EFI_STATUS Code = Status & ~EFI_ERROR_BIT;
    if (Code >= 1 && Code <= StatusErrorCount) {
      return StatusTextTable[StatusWarningCount + Code];
    }
  } else if (Status <= StatusWarningCount) {
    return StatusTextTable[Status];
  }
  FormatInto(Scratch, PrintScratchSize, 0, StatusLayout, static_cast<UINT32>(Status));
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
      FormatInto(Scratch, PrintScratchSize, 0, TimeLayout, Time[2], Time[3], ReadLittleEndian(Time, 2), Time[4],
                 Time[5]);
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
