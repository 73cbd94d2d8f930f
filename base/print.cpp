// The formatted-print engine: directive reading, conversions and emission, plus the status texts.
//
// FormatEngine measures the format, then walks it, writing only through the
// PrintWriter, which alone touches the output and keeps counting what does not fit. A
// run of ordinary characters (up to the next "%", line break or end, and no further
// than the output has room for) is copied straight from the format; the first run is
// found by the pass that measures the format. The directives most formats are made of
// ("%x", "%02x", "%lx", "%d", "%a", "%s", "%g" and the like) are read and emitted at
// once by EmitSimpleDirective. Every other directive takes three stages: ReadDirective
// turns the characters after "%" into a PrintDirective, a conversion turns the
// directive and its argument into a PrintItem (a text, or a digit string with its sign
// prefix), and EmitItem lays the item out with its padding. Digits come from a loop per
// radix: shifts and masks for hexadecimal, pairs from divisions by the constant 100 for
// decimal. The engine allocates nothing: digits and the GUID, time, status and
// character texts are built in one 38-byte local buffer per call.
#include "base/print.h"

#include "base/hex_digits.h"
#include "base/print_writer.h"

const CHAR8* const StatusTextTable[StatusTextCount] = {
    "Success",                   // 0
    "Warning Unknown Glyph",     // warning 1
    "Warning Delete Failure",    // warning 2
    "Warning Write Failure",     // warning 3
    "Warning Buffer Too Small",  // warning 4
    "Warning Stale Data",        // warning 5
    "Load Error",                // error 1
    "Invalid Parameter",         // error 2
    "Unsupported",               // error 3
    "Bad Buffer Size",           // error 4
    "Buffer Too Small",          // error 5
    "Not Ready",                 // error 6
    "Device Error",              // error 7
    "Write Protected",           // error 8
    "Out of Resources",          // error 9
    "Volume Corrupt",            // error 10
    "Volume Full",               // error 11
    "No Media",                  // error 12
    "Media changed",             // error 13
    "Not Found",                 // error 14
    "Access Denied",             // error 15
    "No Response",               // error 16
    "No mapping",                // error 17
    "Time out",                  // error 18
    "Not started",               // error 19
    "Already started",           // error 20
    "Aborted",                   // error 21
    "ICMP Error",                // error 22
    "TFTP Error",                // error 23
    "Protocol Error",            // error 24
    "Incompatible Version",      // error 25
    "Security Violation",        // error 26
    "CRC Error",                 // error 27
    "End of Media",              // error 28
    "Reserved (29)",             // error 29
    "Reserved (30)",             // error 30
    "End of File",               // error 31
    "Invalid Language",          // error 32
    "Compromised Data",          // error 33
};

namespace {

// The decimal digit pairs "00" to "99", so that one division by 100 gives two digits.
const CHAR8 DecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354555657"
    "585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
const CHAR8 NullStringText[] = "<null string>";
const CHAR8 NullGuidText[] = "<null guid>";
const CHAR8 NullTimeText[] = "<null time>";
const CHAR8 TimeLayout[] = "%02d/%02d/%04d  %02d:%02d";
const CHAR8 StatusLayout[] = "%08X";
const CHAR8 LineBreakText[] = "\r\n";
const CHAR8 CarriageReturnText[] = "\r";

// Size of the one local buffer: a GUID text (36) and its terminator fit with room to
// spare, as do 20 decimal digits and the longest time text.
constexpr UINTN ScratchSize = 38;
constexpr UINTN GuidTextLength = 36;
constexpr UINTN Unbounded = ~static_cast<UINTN>(0);
constexpr UINTN ModeBits = PrintOutputWide | PrintFormatWide | PrintCountOnly;

// One character of 8-bit text, or one little-endian unit of 16-bit text, read bytewise
// so that texts inside unaligned device path nodes are read correctly.
inline CHAR16 ReadUnit(const UINT8* Text, UINTN Step, UINTN Index) {
  if (Step == 1) {
    return Text[Index];
  }
  const UINT8* Unit = Text + Index * 2;
  return static_cast<CHAR16>(Unit[0] | (Unit[1] << 8));
}

// A little-endian field of Bytes bytes (2 or 4) read bytewise: GUIDs and times handed
// to the engine often lie unaligned inside device path nodes.
inline UINT32 ReadLittleEndian(const UINT8* Field, UINTN Bytes) {
  UINT32 Value = 0;
  for (UINTN Index = Bytes; Index > 0; Index--) {
    Value = (Value << 8) | Field[Index - 1];
  }
  return Value;
}

// A text to emit: Step 1 for 8-bit characters, 2 for 16-bit ones, NUL-terminated.
struct PrintText {
  const UINT8* Bytes;
  UINTN Step;
};

inline PrintText NarrowText(const CHAR8* Text) {
  return PrintText{reinterpret_cast<const UINT8*>(Text), 1};
}

// Characters before the text's NUL, reading no more than Maximum of them. Each width
// has its own loop, so the width is tested once per text rather than once per character;
// 8-bit text is tested four bytes to one bound check, each byte read only after the one
// before it proved non-zero.
UINTN MeasureText(PrintText Text, UINTN Maximum) {
  UINTN Length = 0;
  if (Text.Step == 1) {
    const UINT8* Bytes = Text.Bytes;
    while (Maximum - Length >= 4) {
      if (Bytes[Length] == 0) {
        return Length;
      }
      if (Bytes[Length + 1] == 0) {
        return Length + 1;
      }
      if (Bytes[Length + 2] == 0) {
        return Length + 2;
      }
      if (Bytes[Length + 3] == 0) {
        return Length + 3;
      }
      Length += 4;
    }
    while (Length < Maximum && Bytes[Length] != 0) {
      Length++;
    }
  } else {
    while (Length < Maximum && ReadUnit(Text.Bytes, 2, Length) != 0) {
      Length++;
    }
  }
  return Length;
}

// The position in the format and its character width.
struct FormatCursor {
  const UINT8* Position;
  UINTN Step;
};

inline CHAR16 PeekFormat(const FormatCursor* Cursor) {
  return ReadUnit(Cursor->Position, Cursor->Step, 0);
}

inline void AdvanceFormat(FormatCursor* Cursor) {
  Cursor->Position += Cursor->Step;
}

// The format characters the main loop handles itself: the end of the format, the "%"
// of a directive and the two line breaks. A 16-bit character is compared whole, so
// 0x010A is an ordinary character. All four are at most '%', so one comparison settles
// nearly every other character.
inline bool IsSpecialFormatCharacter(CHAR16 Character) {
  return Character <= '%' && (Character == 0 || Character == '%' || Character == '\n' || Character == '\r');
}

// Advances Length over ordinary-looking characters (above '%', so neither special nor
// the terminator) four at a time while at least four more may be read before Maximum.
// Each character is read only after the one before it proved ordinary, so nothing past
// the format's terminator is read. What is left, at most three characters or one at or
// below '%', the callers test one at a time.
inline UINTN SkipOrdinaryQuads(const UINT8* Format, UINTN Step, UINTN Length, UINTN Maximum) {
  if (Step == 1) {
    while (Maximum - Length >= 4 && Format[Length] > '%' && Format[Length + 1] > '%' && Format[Length + 2] > '%' &&
           Format[Length + 3] > '%') {
      Length += 4;
    }
  } else {
    while (Maximum - Length >= 4 && ReadUnit(Format, 2, Length) > '%' && ReadUnit(Format, 2, Length + 1) > '%' &&
           ReadUnit(Format, 2, Length + 2) > '%' && ReadUnit(Format, 2, Length + 3) > '%') {
      Length += 4;
    }
  }
  return Length;
}

// The number of ordinary characters from the cursor on, up to the next special one but
// no more than Maximum.
UINTN LiteralRunLength(const FormatCursor* Cursor, UINTN Maximum) {
  UINTN Length = SkipOrdinaryQuads(Cursor->Position, Cursor->Step, 0, Maximum);
  while (Length < Maximum && !IsSpecialFormatCharacter(ReadUnit(Cursor->Position, Cursor->Step, Length))) {
    Length++;
  }
  return Length;
}

// The format's length, reading at most PrintMaximumLength + 1 characters (the length
// NarrowLengthBounded, or WideLengthBounded with that maximum, gives), and LeadingRun:
// the number of ordinary characters before the first special one. The leading run is
// scanned as the main loop scans runs and the rest is measured as a plain text, so the
// main loop can copy the run without scanning it again, and a format that is all text
// is read once to measure it and once to copy it.
UINTN MeasureFormat(const FormatCursor* Cursor, UINTN* LeadingRun) {
  const UINTN Maximum = PrintMaximumLength + 1;
  UINTN Run = LiteralRunLength(Cursor, Maximum);
  *LeadingRun = Run;
  if (Run < Maximum && ReadUnit(Cursor->Position, Cursor->Step, Run) == 0) {
    return Run;  // a format that is all plain text: nothing more to measure
  }
  return Run + MeasureText(PrintText{Cursor->Position + Run * Cursor->Step, Cursor->Step}, Maximum - Run);
}

// One directive as read from the format. Conversion is 0 when the format ended inside
// the directive.
struct PrintDirective {
  UINTN Flags;
  UINTN Width;
  UINTN Precision;
  CHAR16 Conversion;
};

// What a conversion produced: a text, or (IsNumber) Length characters made of the
// optional Prefix, the DigitCount digits stored most significant first at Digits and
// their comma separators.
struct PrintItem {
  bool IsNumber;
  PrintText Text;
  UINTN Length;
  CHAR8 Prefix;
  const CHAR8* Digits;
  UINTN DigitCount;
};

// Reads the directive that follows a "%": flags, width and precision (taking an
// argument for each "*") up to and including the conversion character. A 0 character
// is left unread so that the main loop stops at it.
void ReadDirective(FormatCursor* Cursor, va_list* Arguments, PrintDirective* Directive) {
  for (;;) {
    CHAR16 Character = PeekFormat(Cursor);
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
        // Digits beyond what fits wrap around; the writer bounds the output anyway.
        UINTN Value = 0;
        for (CHAR16 Digit = PeekFormat(Cursor); Digit >= '0' && Digit <= '9'; Digit = PeekFormat(Cursor)) {
          Value = Value * 10 + (Digit - '0');
          AdvanceFormat(Cursor);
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
        return;
      default:
        Directive->Conversion = Character;
        AdvanceFormat(Cursor);
        return;
    }
    AdvanceFormat(Cursor);
  }
}

// Writes the hexadecimal digits of Value backwards, ending just before End, and returns
// the first (most significant) one. At least one digit is written.
CHAR8* HexadecimalDigits(UINT64 Value, CHAR8* End) {
  do {
    *--End = HexDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  return End;
}

// The two digits of Pair (below 100) at Out, in one 2-byte access.
inline void CopyDigitPair(CHAR8* Out, UINT32 Pair) {
  *reinterpret_cast<PrintUnaligned16*>(Out) = *reinterpret_cast<const PrintUnaligned16*>(DecimalPairs + 2 * Pair);
}

// Writes the decimal digits of Value backwards, ending just before End, and returns the
// first (most significant) one. At least one digit is written. Digits come in pairs
// from divisions by the constant 100 (which compile to multiplications), 64-bit ones
// only while the value needs more than 32 bits, each pair copied from DecimalPairs.
CHAR8* DecimalDigits(UINT64 Value, CHAR8* End) {
  while (Value > 0xFFFFFFFFu) {
    UINT64 Quotient = Value / 100;
    End -= 2;
    CopyDigitPair(End, static_cast<UINT32>(Value - Quotient * 100));
    Value = Quotient;
  }
  UINT32 Rest = static_cast<UINT32>(Value);
  while (Rest >= 100) {
    UINT32 Quotient = Rest / 100;
    End -= 2;
    CopyDigitPair(End, Rest - Quotient * 100);
    Rest = Quotient;
  }
  // The last one or two digits: the pair of Rest ("07" for 7), of which a single digit
  // keeps only the second character. Without a branch, since whether the value has an
  // odd or even number of digits is as good as random.
  End -= 2;
  CopyDigitPair(End, Rest);
  return End + (Rest < 10 ? 1 : 0);
}

// Writes the 36 characters of a GUID in 8-4-4-4-12 form (upper-case digits, no
// terminator) from its stored bytes: the first three fields little-endian, the last
// eight bytes in order. The same text as the layout "%08x-%04x-%04x-%02x%02x-%02x..."
// gives, made straight from the bytes instead of through eleven directives.
void GuidText(const UINT8* Guid, CHAR8* Text) {
  static const UINT8 ByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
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

// Turns a number directive and its argument into digits (at the end of Scratch, most
// significant first) and a prefix.
void ConvertNumber(PrintDirective* Directive, va_list* Arguments, CHAR8* Scratch, PrintItem* Item) {
  UINTN Flags = Directive->Flags;
  UINT64 Value;
  if (Flags & PrintLong) {
    Value = va_arg(*Arguments, UINT64);
  } else {
    Value = static_cast<UINT64>(static_cast<INT64>(va_arg(*Arguments, int)));
  }

  CHAR8 Prefix = 0;
  if (Flags & PrintPlusSign) {
    Prefix = '+';
  } else if (Flags & PrintBlankSign) {
    Prefix = ' ';
  }

  bool Hexadecimal = (Flags & PrintHex) != 0;
  if (!Hexadecimal) {
    if (Flags & PrintCommaGroups) {
      Flags &= ~static_cast<UINTN>(PrintZeroPad);
      Directive->Precision = 1;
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
    Flags &= ~static_cast<UINTN>(PrintCommaGroups);
    if (!(Flags & PrintLong)) {
      Value = static_cast<UINT32>(Value);
    }
  }

  // Twenty decimal digits at most, well inside the scratch buffer.
  CHAR8* End = Scratch + ScratchSize;
  CHAR8* Digits = End;
  if (Value != 0 || Directive->Precision != 0) {
    Digits = Hexadecimal ? HexadecimalDigits(Value, End) : DecimalDigits(Value, End);
  }
  UINTN DigitCount = static_cast<UINTN>(End - Digits);

  UINTN Length = DigitCount;
  if ((Flags & PrintCommaGroups) && DigitCount > 0) {
    Length += (DigitCount - 1) / 3;
  }
  if (Prefix != 0) {
    Length++;
    Directive->Precision++;
  }
  if ((Flags & PrintZeroPad) && (Flags & PrintWidthGiven) &&
      !(Flags & (PrintLeftJustify | PrintPrecisionGiven))) {
    Directive->Precision = Directive->Width;
  }

  Directive->Flags = Flags;
  Item->IsNumber = true;
  Item->Length = Length;
  Item->Prefix = Prefix;
  Item->Digits = Digits;
  Item->DigitCount = DigitCount;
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
  FormatInto(Scratch, ScratchSize, 0, StatusLayout, static_cast<UINT32>(Status));
  return Scratch;
}

// A one-character 16-bit text in Scratch. A 0 character makes it the empty text.
void CharacterText(PrintDirective* Directive, CHAR16 Character, CHAR8* Scratch, PrintItem* Item) {
  Directive->Flags |= PrintWideArgument;
  Scratch[0] = static_cast<CHAR8>(Character & 0xFF);
  Scratch[1] = static_cast<CHAR8>(Character >> 8);
  Scratch[2] = 0;
  Scratch[3] = 0;
  Item->IsNumber = false;
  Item->Text = PrintText{reinterpret_cast<const UINT8*>(Scratch), 2};
}

// A text's length: up to its NUL, and with a precision given no further than that,
// so a precision also bounds how much of an unterminated text is read.
void MeasureItem(const PrintDirective* Directive, PrintItem* Item) {
  Item->Length =
      MeasureText(Item->Text, (Directive->Flags & PrintPrecisionGiven) ? Directive->Precision : Unbounded);
}

// Turns a directive that is not a number into the text it emits. Line-break
// directives may consume one more format character.
void ConvertText(PrintDirective* Directive, va_list* Arguments, FormatCursor* Cursor, CHAR8* Scratch,
                 PrintItem* Item) {
  Item->IsNumber = false;
  switch (Directive->Conversion) {
    case 0:
      Item->Text = NarrowText("");
      break;
    case 'a': {
      const CHAR8* Text = va_arg(*Arguments, const CHAR8*);
      Item->Text = NarrowText(Text != nullptr ? Text : NullStringText);
      if (!(Directive->Flags & PrintPrecisionGiven)) {
        Directive->Precision = 0;
      }
      break;
    }
    case 's':
    case 'S': {
      const CHAR16* Text = va_arg(*Arguments, const CHAR16*);
      if (Text != nullptr) {
        Directive->Flags |= PrintWideArgument;
        Item->Text = PrintText{reinterpret_cast<const UINT8*>(Text), 2};
      } else {
        Item->Text = NarrowText(NullStringText);
      }
      if (!(Directive->Flags & PrintPrecisionGiven)) {
        Directive->Precision = 0;
      }
      break;
    }
    case 'c':
      CharacterText(Directive, static_cast<CHAR16>(va_arg(*Arguments, int)), Scratch, Item);
      break;
    case 'g': {
      const UINT8* Guid = reinterpret_cast<const UINT8*>(va_arg(*Arguments, const EFI_GUID*));
      if (Guid == nullptr) {
        Item->Text = NarrowText(NullGuidText);
        break;
      }
      GuidText(Guid, Scratch);
      Scratch[GuidTextLength] = 0;
      Item->Text = NarrowText(Scratch);
      break;
    }
    case 't': {
      // Only Year (offset 0), Month (2), Day (3), Hour (4) and Minute (5) are read.
      const UINT8* Time = reinterpret_cast<const UINT8*>(va_arg(*Arguments, const EFI_TIME*));
      if (Time == nullptr) {
        Item->Text = NarrowText(NullTimeText);
        break;
      }
      FormatInto(Scratch, ScratchSize, 0, TimeLayout, Time[2], Time[3], ReadLittleEndian(Time, 2), Time[4],
                 Time[5]);
      Item->Text = NarrowText(Scratch);
      break;
    }
    case 'r':
      Item->Text = NarrowText(StatusText(va_arg(*Arguments, EFI_STATUS), Scratch));
      break;
    case '\n':
      if (PeekFormat(Cursor) == '\r') {
        AdvanceFormat(Cursor);
      }
      Item->Text = NarrowText(LineBreakText);
      break;
    case '\r':
      if (PeekFormat(Cursor) == '\n') {
        AdvanceFormat(Cursor);
        Item->Text = NarrowText(LineBreakText);
      } else {
        Item->Text = NarrowText(CarriageReturnText);
      }
      break;
    default:
      // A character without meaning ("%", "i", ...) stands for itself.
      CharacterText(Directive, Directive->Conversion, Scratch, Item);
      break;
  }
  MeasureItem(Directive, Item);
}

// Lays an item out: padding blanks before (right-justified) or after (left-justified),
// then for a number its prefix, leading zeros up to the precision and the digits with
// their commas; for a text, blanks up to the precision and the text's characters.
void EmitItem(PrintWriter* Writer, const PrintDirective* Directive, const PrintItem* Item) {
  UINTN Flags = Directive->Flags;
  UINTN Count = Directive->Precision > Item->Length ? Directive->Precision : Item->Length;
  UINTN Padding = Directive->Width > Count ? Directive->Width - Count : 0;
  bool PadBefore = (Flags & PrintWidthGiven) && !(Flags & PrintLeftJustify);
  bool PadAfter = (Flags & PrintWidthGiven) && (Flags & PrintLeftJustify);

  if (PadBefore) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
  if (Item->IsNumber) {
    if (Item->Prefix != 0) {
      PrintWriterPut(Writer, static_cast<CHAR16>(Item->Prefix));
    }
    PrintWriterRepeat(Writer, '0', Count - Item->Length);
    const UINT8* Digits = reinterpret_cast<const UINT8*>(Item->Digits);
    if (!(Flags & PrintCommaGroups)) {
      PrintWriterText(Writer, Digits, 1, Item->DigitCount);
    } else if (Item->DigitCount > 0) {
      // Groups of three from the right: the first group holds the one to three left over.
      UINTN First = Item->DigitCount - 3 * ((Item->DigitCount - 1) / 3);
      PrintWriterText(Writer, Digits, 1, First);
      for (UINTN Index = First; Index < Item->DigitCount; Index += 3) {
        PrintWriterPut(Writer, ',');
        PrintWriterText(Writer, Digits + Index, 1, 3);
      }
    }
  } else {
    PrintWriterRepeat(Writer, ' ', Count - Item->Length);
    PrintWriterText(Writer, Item->Text.Bytes, Item->Text.Step, Item->Length);
  }
  if (PadAfter) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
}

bool IsNumberConversion(CHAR16 Conversion) {
  return Conversion == 'd' || Conversion == 'u' || Conversion == 'x' || Conversion == 'X' || Conversion == 'p';
}

// Sets the flags a number conversion character implies.
void ApplyNumberConversion(PrintDirective* Directive) {
  switch (Directive->Conversion) {
    case 'u':
      Directive->Flags &= ~static_cast<UINTN>(PrintPlusSign);
      Directive->Flags |= PrintUnsigned;
      break;
    case 'x':
      Directive->Flags |= PrintHex;
      break;
    case 'X':
      Directive->Flags |= PrintHex | PrintZeroPad;
      break;
    case 'p':
      Directive->Flags &= ~static_cast<UINTN>(PrintPlusSign | PrintBlankSign | PrintZeroPad);
      Directive->Flags |= PrintLong | PrintZeroPad | PrintHex;
      break;
    default:
      break;
  }
}

// Emits the text of "%a", "%s", "%S" and "%g" without width or precision: the whole
// text, as the general path lays it out (precision 0 for texts, no padding). When
// printing, the text is measured no further than the output has room for, which is all
// of it that can be written.
void EmitWholeText(PrintWriter* Writer, PrintText Text) {
  PrintWriterText(Writer, Text.Bytes, Text.Step, MeasureText(Text, PrintWriterRoom(Writer)));
}

// The directives most formats are made of, read and emitted without the general path's
// directive and item records: "%" followed by d, u, x or X, optionally after "0" and one
// or two width digits (the first not 0) and then optionally "l" or "L"; or "%" followed
// directly by a, s, S or g. The cursor stands after the "%". Each emits exactly the
// characters the general path would, through the same writer, so cutting and counting
// are the same: a number is its "-" (only d of a negative value), the zeros up to the
// width, then the digits (a 0 flag with a width and no precision makes the precision the
// width); a text is all of its characters. Returns false, reading no argument and
// leaving the cursor where it was, for any other directive, which then takes the
// general path. Format characters are read one at a time, each only after the one
// before it proved to be part of the directive, so nothing past the format's end is read.
bool EmitSimpleDirective(PrintWriter* Writer, FormatCursor* Cursor, va_list* Arguments, CHAR8* Scratch) {
  const UINT8* Format = Cursor->Position;
  UINTN Step = Cursor->Step;
  UINTN Index = 0;
  CHAR16 Character = ReadUnit(Format, Step, 0);
  switch (Character) {
    case 'a': {
      const CHAR8* Text = va_arg(*Arguments, const CHAR8*);
      EmitWholeText(Writer, NarrowText(Text != nullptr ? Text : NullStringText));
      Cursor->Position += Step;
      return true;
    }
    case 's':
    case 'S': {
      const CHAR16* Text = va_arg(*Arguments, const CHAR16*);
      EmitWholeText(Writer, Text != nullptr ? PrintText{reinterpret_cast<const UINT8*>(Text), 2}
                                            : NarrowText(NullStringText));
      Cursor->Position += Step;
      return true;
    }
    case 'g': {
      const UINT8* Guid = reinterpret_cast<const UINT8*>(va_arg(*Arguments, const EFI_GUID*));
      if (Guid == nullptr) {
        EmitWholeText(Writer, NarrowText(NullGuidText));
      } else {
        GuidText(Guid, Scratch);
        PrintWriterText(Writer, reinterpret_cast<const UINT8*>(Scratch), 1, GuidTextLength);
      }
      Cursor->Position += Step;
      return true;
    }
    default:
      break;
  }

  UINTN Width = 0;
  if (Character == '0') {
    Character = ReadUnit(Format, Step, 1);
    if (Character < '1' || Character > '9') {
      return false;
    }
    Width = Character - '0';
    Character = ReadUnit(Format, Step, 2);
    Index = 2;
    if (Character >= '0' && Character <= '9') {
      Width = Width * 10 + (Character - '0');
      Character = ReadUnit(Format, Step, 3);
      Index = 3;
    }
  }
  bool Long = false;
  if (Character == 'l' || Character == 'L') {
    Long = true;
    Index++;
    Character = ReadUnit(Format, Step, Index);
  }
  if (Character != 'd' && Character != 'u' && Character != 'x' && Character != 'X') {
    return false;
  }
  Cursor->Position += (Index + 1) * Step;

  UINT64 Value;
  if (Long) {
    Value = va_arg(*Arguments, UINT64);
  } else {
    Value = static_cast<UINT64>(static_cast<INT64>(va_arg(*Arguments, int)));
  }
  // The sign is worked out without branches (the sign of a decimal argument is often as
  // good as random): Negative is 1 or 0, the magnitude is the value negated by mask, and
  // the "-" goes in front of the digits, where it is kept only when Negative is 1.
  UINTN Negative = 0;
  CHAR8* End = Scratch + ScratchSize;
  CHAR8* Digits;
  if (Character == 'd') {
    UINT64 SignMask = static_cast<UINT64>(static_cast<INT64>(Value) >> 63);
    Negative = SignMask & 1;
    Value = (Value ^ SignMask) - SignMask;  // also the magnitude of the most negative value
    Digits = DecimalDigits(Value, End);
  } else {
    if (!Long) {
      Value = static_cast<UINT32>(Value);
    }
    Digits = Character == 'u' ? DecimalDigits(Value, End) : HexadecimalDigits(Value, End);
  }
  UINTN DigitCount = static_cast<UINTN>(End - Digits);
  UINTN Length = DigitCount + Negative;
  if (Width > Length) {
    if (Negative != 0) {
      PrintWriterPut(Writer, '-');
    }
    PrintWriterRepeat(Writer, '0', Width - Length);
    PrintWriterText(Writer, reinterpret_cast<const UINT8*>(Digits), 1, DigitCount);
    return true;
  }
  Digits[-1] = '-';
  PrintWriterText(Writer, reinterpret_cast<const UINT8*>(Digits - Negative), 1, Length);
  return true;
}

}  // namespace

UINTN FormatEngine(void* Buffer, UINTN Size, UINTN Flags, const void* Format, va_list Arguments) {
  UINTN Mode = Flags & ModeBits;
  bool CountOnly = (Mode & PrintCountOnly) != 0;
  if (Format == nullptr || Size > PrintMaximumLength) {
    return 0;
  }
  if (!CountOnly && (Buffer == nullptr || Size == 0)) {
    return 0;
  }
  UINTN FormatStep = (Mode & PrintFormatWide) ? 2 : 1;
  FormatCursor Cursor = {static_cast<const UINT8*>(Format), FormatStep};
  UINTN LeadingRun;
  if (MeasureFormat(&Cursor, &LeadingRun) > PrintMaximumLength) {
    return 0;
  }

  // va_list is an array type on some ABIs and a pointer on others; a local copy passed
  // by address lets the helpers consume arguments on every target.
  va_list Local;
  va_copy(Local, Arguments);

  PrintWriter Writer = PrintWriterStart(Buffer, Size, (Mode & PrintOutputWide) ? 2 : 1, CountOnly);
  CHAR8 Scratch[ScratchSize];

  // The leading run of ordinary characters, found while measuring the format.
  if (LeadingRun != 0) {
    UINTN Room = PrintWriterRoom(&Writer);
    UINTN Leading = LeadingRun < Room ? LeadingRun : Room;
    PrintWriterText(&Writer, Cursor.Position, FormatStep, Leading);
    Cursor.Position += Leading * FormatStep;
  }

  while (!PrintWriterFull(&Writer)) {
    CHAR16 Character = PeekFormat(&Cursor);
    if (Character == 0) {
      break;
    }
    if (!IsSpecialFormatCharacter(Character)) {
      // A run of ordinary characters, each laid out as itself: measured no further than
      // the output has room for, then copied from the format by the writer.
      UINTN Run = LiteralRunLength(&Cursor, PrintWriterRoom(&Writer));
      PrintWriterText(&Writer, Cursor.Position, FormatStep, Run);
      Cursor.Position += Run * FormatStep;
      continue;
    }
    AdvanceFormat(&Cursor);
    if (Character == '%' && EmitSimpleDirective(&Writer, &Cursor, &Local, Scratch)) {
      continue;
    }

    PrintDirective Directive = {Mode, 0, 1, Character};
    PrintItem Item;
    if (Character == '%') {
      ReadDirective(&Cursor, &Local, &Directive);
      if (IsNumberConversion(Directive.Conversion)) {
        ApplyNumberConversion(&Directive);
        ConvertNumber(&Directive, &Local, Scratch, &Item);
      } else {
        ConvertText(&Directive, &Local, &Cursor, Scratch, &Item);
      }
    } else {
      // Line breaks take the same path as "%\n" and "%\r", which read no argument.
      ConvertText(&Directive, &Local, &Cursor, Scratch, &Item);
    }
    EmitItem(&Writer, &Directive, &Item);
  }

  va_end(Local);
  return PrintWriterFinish(&Writer);
}

UINTN FormatInto(void* Buffer, UINTN Size, UINTN Flags, const void* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Result = FormatEngine(Buffer, Size, Flags, Format, Arguments);
  va_end(Arguments);
  return Result;
}

UINTN WideFormatInto(CHAR16* Buffer, UINTN SizeBytes, const CHAR16* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Result = FormatEngine(Buffer, SizeBytes / 2, PrintOutputWide | PrintFormatWide, Format, Arguments);
  va_end(Arguments);
  return Result;
}

UINT8* FillRepeated(UINT8* Position, UINT8* End, INTN Count, CHAR16 Character, UINTN Step) {
  // A character is written only when all of its Step bytes fit before End: the number
  // that fit is worked out once, and the loops need no checks of their own.
  if ((Step != 1 && Step != 2) || Count <= 0 || Position >= End) {
    return Position;
  }
  UINTN Fits = static_cast<UINTN>(End - Position) >> (Step - 1);  // Step is 1 or 2
  UINTN Fill = static_cast<UINTN>(Count) < Fits ? static_cast<UINTN>(Count) : Fits;
  UINT8 Low = static_cast<UINT8>(Character & 0xFF);
  if (Step == 1) {
    for (UINTN Index = 0; Index < Fill; Index++) {
      Position[Index] = Low;
    }
  } else {
    UINT8 High = static_cast<UINT8>(Character >> 8);
    for (UINTN Index = 0; Index < Fill; Index++) {
      Position[2 * Index] = Low;
      Position[2 * Index + 1] = High;
    }
  }
  return Position + Fill * Step;
}

UINTN WideLengthBounded(const CHAR16* Text, UINTN Maximum) {
  if (Text == nullptr) {
    return 0;
  }
  return MeasureText(PrintText{reinterpret_cast<const UINT8*>(Text), 2}, Maximum);
}

UINTN NarrowLengthBounded(const CHAR8* Text) {
  if (Text == nullptr) {
    return 0;
  }
  return MeasureText(NarrowText(Text), PrintMaximumLength + 1);
}
