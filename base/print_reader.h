// The print engine's reader: format characters, and the directive that follows a "%".
#pragma once
#include <stdarg.h>

#include "base/print_structs.h"
#include "platform/uefi.h"

// One format character at Position: a byte, or for Unit 2 a little-endian 16-bit unit
// read without assuming alignment (16-bit formats may lie at odd addresses).
template <UINTN Unit>
inline CHAR16 FormatCharacterAt(const UINT8* Position) {
  if (Unit == 1) {
    return Position[0];
  }
  return static_cast<CHAR16>(Position[0] | (Position[1] << 8));
}

// Reads the directive whose first character (after the "%") is at Position: flags,
// width and precision (taking an argument for each "*") up to and including the
// conversion character, into Directive. Returns the position after the directive; a 0
// character is left unread, so that the main loop stops at it, and gives the conversion
// 0 and the precision 0. Width and precision digits beyond what fits wrap around; the
// writer bounds the output anyway.
// Example: "-08.3lx|" -> flags LeftJustify|ZeroPad|PrecisionGiven|Long, width 8,
// precision 3, conversion 'x', position at "|".
template <UINTN Unit>
inline const UINT8* ReadDirective(const UINT8* Position, va_list* Arguments, PrintDirective* Directive) {
  Directive->Flags = 0;
  Directive->Width = 0;
  Directive->Precision = 1;
  CHAR16 Character = FormatCharacterAt<Unit>(Position);
  // Most directives are a conversion character alone ("%d", "%a"): every flag, digit
  // and "*" is below 'A', and "l" and "L" are the only letters that do not end the
  // directive, so one test settles them.
  if (Character >= 'A' && Character != 'l' && Character != 'L') {
    Directive->Conversion = Character;
    return Position + Unit;
  }
  for (;;) {
    switch (Character) {
      case '-':
        Directive->Flags |= PrintLeftJustify;
        break;
      case '+':
        Directive->Flags |= PrintPlusSign;
        break;
      case ' ':
        Directive->Flags |= PrintBlankSign;
        break;
      case ',':
        Directive->Flags |= PrintCommaGroups;
        break;
      case '.':
        Directive->Flags |= PrintPrecisionGiven;
        break;
      case 'l':
      case 'L':
        Directive->Flags |= PrintLong;
        break;
      case '*': {
        UINTN Value = va_arg(*Arguments, UINTN);
        if (Directive->Flags & PrintPrecisionGiven) {
          Directive->Precision = Value;
        } else {
          Directive->Width = Value;
          Directive->Flags |= PrintWidthGiven;
        }
        break;
      }
      case '0':
        if (!(Directive->Flags & PrintPrecisionGiven)) {
          Directive->Flags |= PrintZeroPad;
          break;
        }
        [[fallthrough]];
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        UINTN Value = 0;
        for (; Character >= '0' && Character <= '9'; Character = FormatCharacterAt<Unit>(Position)) {
          Value = Value * 10 + (Character - '0');
          Position += Unit;
        }
        if (Directive->Flags & PrintPrecisionGiven) {
          Directive->Precision = Value;
        } else {
          Directive->Width = Value;
          Directive->Flags |= PrintWidthGiven;
        }
        continue;  // the digit loop already stands on the next character
      }
      case 0:
        Directive->Precision = 0;
        Directive->Conversion = 0;
        return Position;
      default:
        Directive->Conversion = Character;
        return Position + Unit;
    }
    Position += Unit;
    Character = FormatCharacterAt<Unit>(Position);
  }
}
