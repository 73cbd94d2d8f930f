// The parsing toolkit: parameter splitting, the text-to-number, byte, GUID, IPv4 and
// IPv6 conversions, and node allocation.
//
// Every routine walks its text one character at a time and stops at the first character
// that ends what it reads (a NUL always does), so none reads past a text's terminating
// NUL or past the count it was given. The whole-text number conversions measure their
// text with a bounded count first, so a huge or unterminated text is refused after at
// most 1000001 characters instead of being measured to its end.
#include "devpath/core/toolkit.h"

#include "base/memory.h"
#include "base/print.h"
#include "base/print_scan.h"

UINTN WideLengthBounded(const CHAR16* Text, UINTN Maximum) {
  if (Text == nullptr) {
    return 0;
  }
  return WideScanToTerminator(Text, Maximum);
}

UINTN NarrowLengthBounded(const CHAR8* Text) {
  if (Text == nullptr) {
    return 0;
  }
  return NarrowScanToTerminator(Text, PrintMaximumLength + 1);
}

namespace {

constexpr UINT64 NumberMaximum = 0xFFFFFFFFFFFFFFFFull;

inline bool IsBlank(CHAR16 Character) { return Character == u' ' || Character == u'\t'; }

inline bool IsDecimalDigit(CHAR16 Character) { return Character >= u'0' && Character <= u'9'; }

inline bool IsHexDigit(CHAR16 Character) {
  return IsDecimalDigit(Character) || (Character >= u'A' && Character <= u'F') ||
         (Character >= u'a' && Character <= u'f');
}

// TRUE when the text holds more than PrintMaximumLength characters. Reads at most
// PrintMaximumLength + 1 characters.
inline bool TextTooLong(const CHAR16* Text) {
  return WideLengthBounded(Text, PrintMaximumLength + 1) > PrintMaximumLength;
}

inline const CHAR16* SkipBlanksAndZeros(const CHAR16* Position) {
  while (IsBlank(*Position)) {
    Position++;
  }
  while (*Position == u'0') {
    Position++;
  }
  return Position;
}

// The decimal conversion behind DecimalTextToU64, on a text already checked for NULL
// and length. Always sets *End and *Value.
EFI_STATUS ConvertDecimal(const CHAR16* Text, const CHAR16** End, UINT64* Value) {
  const CHAR16* Position = SkipBlanksAndZeros(Text);
  UINT64 Result = 0;
  while (IsDecimalDigit(*Position)) {
    UINT64 Digit = static_cast<UINT64>(*Position - u'0');
    if (Result > (NumberMaximum - Digit) / 10) {
      *Value = NumberMaximum;
      *End = Position;
      return EFI_UNSUPPORTED;
    }
    Result = Result * 10 + Digit;
    Position++;
  }
  *Value = Result;
  *End = Position;
  return EFI_SUCCESS;
}

// The hexadecimal conversion behind HexTextToU64 and HexTextValue, on a text already
// checked for NULL and length. Always sets *End and *Value.
EFI_STATUS ConvertHex(const CHAR16* Text, const CHAR16** End, UINT64* Value) {
  const CHAR16* Position = SkipBlanksAndZeros(Text);
  if (*Position == u'x' || *Position == u'X') {
    // Only "0x" is a prefix; an 'x' behind anything else is not a number at all.
    if (Position == Text || Position[-1] != u'0') {
      *Value = 0;
      *End = Text;
      return EFI_SUCCESS;
    }
    Position++;
  }
  UINT64 Result = 0;
  while (IsHexDigit(*Position)) {
    UINT64 Digit = HexDigitValue(*Position);
    if (Result > ((NumberMaximum - Digit) >> 4)) {
      *Value = NumberMaximum;
      *End = Position;
      return EFI_UNSUPPORTED;
    }
    Result = (Result << 4) + Digit;
    Position++;
  }
  *Value = Result;
  *End = Position;
  return EFI_SUCCESS;
}

// The base look-ahead of TextToNumber: spaces only (a tab makes the text decimal), then
// zeros, then an 'x' or 'X' marks hexadecimal.
bool LooksHexadecimal(const CHAR16* Text) {
  const CHAR16* Position = Text;
  while (*Position == u' ') {
    Position++;
  }
  while (*Position == u'0') {
    Position++;
  }
  return *Position == u'x' || *Position == u'X';
}

}  // namespace

CHAR16* TakeParameter(CHAR16** Cursor) {
  CHAR16* Parameter = *Cursor;
  if (*Parameter == 0) {
    return Parameter;
  }
  CHAR16* Position = Parameter;
  while (*Position != 0 && *Position != u',') {
    Position++;
  }
  if (*Position == u',') {
    *Position = 0;
    *Cursor = Position + 1;
  } else {
    *Cursor = Position;
  }
  return Parameter;
}

BOOLEAN TextIsKeyword(const CHAR16* Text, const CHAR16* Keyword) {
  UINTN Index = 0;
  while (Text[Index] == Keyword[Index]) {
    if (Text[Index] == 0) {
      return TRUE;
    }
    Index++;
  }
  return FALSE;
}

UINT64 TextToNumber(const CHAR16* Text) {
  // The length is checked before the look-ahead so that the look-ahead, too, never runs
  // through a huge text of blanks or zeros.
  if (Text == NULL || TextTooLong(Text)) {
    return 0;
  }
  // The text is known to be short enough, so the conversions need not measure it again.
  const CHAR16* End;
  UINT64 Value;
  if (LooksHexadecimal(Text)) {
    ConvertHex(Text, &End, &Value);
  } else {
    ConvertDecimal(Text, &End, &Value);
  }
  return Value;
}

void TextToNumber64(const CHAR16* Text, UINT64* Value) {
  if (Value != NULL) {
    *Value = TextToNumber(Text);
  }
}

EFI_STATUS DecimalTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value) {
  if (Text == NULL || Value == NULL || TextTooLong(Text)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16* Stop;
  EFI_STATUS Status = ConvertDecimal(Text, &Stop, Value);
  if (End != NULL) {
    *End = Stop;
  }
  return Status;
}

EFI_STATUS HexTextToU64(const CHAR16* Text, const CHAR16** End, UINT64* Value) {
  if (Text == NULL || Value == NULL || TextTooLong(Text)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16* Stop;
  EFI_STATUS Status = ConvertHex(Text, &Stop, Value);
  if (End != NULL) {
    *End = Stop;
  }
  return Status;
}

UINT64 HexTextValue(const CHAR16* Text) {
  if (Text == NULL || TextTooLong(Text)) {
    return 0;
  }
  const CHAR16* End;
  UINT64 Value;
  ConvertHex(Text, &End, &Value);
  return Value;
}

UINT64 HexDigitValue(CHAR16 Character) {
  UINT64 Code = Character;
  if (Character >= u'0' && Character <= u'9') {
    return Code - 0x30;
  }
  if (Character >= u'a' && Character <= u'z') {
    Code -= 0x20;
  }
  return Code - 0x37;
}

EFI_STATUS HexTextToBytes(const CHAR16* Text, UINTN Count, UINT8* Bytes, UINTN Size) {
  if (Text == NULL || Bytes == NULL || Count > PrintMaximumLength || Count % 2 != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size < Count / 2) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked one character at a time: the first non-digit (a NUL included) stops the
  // scan, so a text shorter than Count is never read past its end.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!IsHexDigit(Text[Index])) {
      return EFI_UNSUPPORTED;
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 Half = static_cast<UINT8>(HexDigitValue(Text[Index]));
    if (Index % 2 == 0) {
      Bytes[Index / 2] = static_cast<UINT8>(Half << 4);
    } else {
      Bytes[Index / 2] = static_cast<UINT8>(Bytes[Index / 2] | Half);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextToGuid(const CHAR16* Text, EFI_GUID* Guid) {
  if (Text == NULL || Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Each group and each dash is looked at only after everything in front of it has
  // matched, so a short text is read no further than its NUL.
  struct GuidGroup {
    UINTN Offset;      // where the group's digits start
    UINTN Digits;      // how many digits it has
    UINTN ByteOffset;  // where its bytes go in the work area
  };
  static const GuidGroup Groups[5] = {{0, 8, 0}, {9, 4, 4}, {14, 4, 6}, {19, 4, 8}, {24, 12, 10}};
  UINT8 Work[16];
  for (UINTN Index = 0; Index < 5; Index++) {
    const GuidGroup& Group = Groups[Index];
    if (Index > 0 && Text[Group.Offset - 1] != u'-') {
      return EFI_UNSUPPORTED;
    }
    if (HexTextToBytes(Text + Group.Offset, Group.Digits, Work + Group.ByteOffset,
                       sizeof(Work) - Group.ByteOffset) != EFI_SUCCESS) {
      return EFI_UNSUPPORTED;
    }
  }
  // Data1 to Data3 were read most significant byte first; the fields hold them in the
  // machine's (little-endian) order. Data4 keeps the text's order.
  Guid->Data1 = (static_cast<UINT32>(Work[0]) << 24) | (static_cast<UINT32>(Work[1]) << 16) |
                (static_cast<UINT32>(Work[2]) << 8) | static_cast<UINT32>(Work[3]);
  Guid->Data2 = static_cast<UINT16>((Work[4] << 8) | Work[5]);
  Guid->Data3 = static_cast<UINT16>((Work[6] << 8) | Work[7]);
  CopyBytes(Guid->Data4, Work + 8, sizeof(Guid->Data4));
  return EFI_SUCCESS;
}

EFI_STATUS TextToIpv4(const CHAR16* Text, UINT8* Address) {
  if (Text == NULL || Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Every number is read with DecimalTextToU64's rule. The first begins at the start of
  // the text and every later one inside it, so measuring the whole text once refuses
  // exactly the texts a per-number measurement would, and keeps a long run of prefix
  // lengths ("/1/1/1...") to one pass instead of one measurement per number.
  if (!IsDecimalDigit(*Text)) {
    return EFI_UNSUPPORTED;
  }
  if (TextTooLong(Text)) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Work[4];
  const CHAR16* Position = Text;
  for (UINTN Index = 0; Index < 4; Index++) {
    if (!IsDecimalDigit(*Position)) {
      return EFI_UNSUPPORTED;
    }
    UINT64 Value;
    const CHAR16* End;
    if (ConvertDecimal(Position, &End, &Value) != EFI_SUCCESS || Value > 255) {
      return EFI_UNSUPPORTED;
    }
    Work[Index] = static_cast<UINT8>(Value);
    Position = End;
    if (Index < 3) {
      if (*Position != u'.') {
        return EFI_UNSUPPORTED;
      }
      Position++;
    }
  }
  // Prefix lengths: each "/digits" is checked; a '/' without a digit behind it, or any
  // other character, ends the address. Position[1] is read only behind a '/', which is
  // not the NUL, so it is still inside the text.
  while (*Position == u'/' && IsDecimalDigit(Position[1])) {
    UINT64 Prefix;
    const CHAR16* End;
    if (ConvertDecimal(Position + 1, &End, &Prefix) != EFI_SUCCESS || Prefix > 32) {
      return EFI_UNSUPPORTED;
    }
    Position = End;
  }
  CopyBytes(Address, Work, sizeof(Work));
  return EFI_SUCCESS;
}

EFI_STATUS TextToIpv6(const CHAR16* Text, UINT8* Address) {
  if (Text == NULL || Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Each number is read with the rule of DecimalTextToU64 or HexTextToU64, which refuse
  // a text of more than 1000000 characters counted from where the number starts. When
  // the whole text is within the bound, so is every part of it, and one measurement
  // serves every number; only a longer text is measured again from each number.
  const bool Measured = !TextTooLong(Text);
  const UINTN NoDoubleColon = 0xFF;
  UINT8 Work[16];
  UINTN Filled = 0;                      // bytes of Work filled, two per group
  UINTN DoubleColonAt = NoDoubleColon;   // byte position where "::" stood
  bool PrefixSeen = false;               // a '/' was seen: the next number is the prefix
  const CHAR16* Position = Text;

  for (;;) {
    // At the start of a group.
    if (!IsHexDigit(*Position)) {
      if (*Position != u':' || PrefixSeen || DoubleColonAt != NoDoubleColon || Filled >= 16) {
        return EFI_UNSUPPORTED;
      }
      Position++;
      DoubleColonAt = Filled;
      if (Filled == 0) {
        // A text that begins with ':' must begin with "::".
        if (*Position != u':') {
          return EFI_UNSUPPORTED;
        }
        Position++;
      }
      if (!IsHexDigit(*Position)) {
        if (*Position == u'/') {
          PrefixSeen = true;
          Position++;
          continue;
        }
        break;
      }
    }

    // At a hexadecimal digit.
    const CHAR16* End;
    UINT64 Value;
    if (PrefixSeen) {
      EFI_STATUS Status =
          Measured ? ConvertDecimal(Position, &End, &Value) : DecimalTextToU64(Position, &End, &Value);
      if (Status != EFI_SUCCESS || End == Position || Value > 128) {
        return EFI_UNSUPPORTED;
      }
      break;
    }
    EFI_STATUS Status =
        Measured ? ConvertHex(Position, &End, &Value) : HexTextToU64(Position, &End, &Value);
    if (Status != EFI_SUCCESS || End - Position > 4) {
      return EFI_UNSUPPORTED;
    }
    // Filled is below 16 here: a group is begun only at the start of the text or behind
    // a ':' taken while Filled was below 16, and the "::" branch checks the same.
    Work[Filled] = static_cast<UINT8>(Value >> 8);
    Work[Filled + 1] = static_cast<UINT8>(Value);
    Filled += 2;
    Position = End;

    // After the group.
    if (*Position == u'/') {
      PrefixSeen = true;
      Position++;
      continue;
    }
    if (*Position == u':' && Filled < 16) {
      Position++;
      continue;
    }
    break;
  }

  if (Filled == 16) {
    if (DoubleColonAt != NoDoubleColon) {
      return EFI_UNSUPPORTED;  // a double colon that stands for no group
    }
    CopyBytes(Address, Work, sizeof(Work));
    return EFI_SUCCESS;
  }
  if (DoubleColonAt == NoDoubleColon) {
    return EFI_UNSUPPORTED;  // too few groups and nothing to stand for the rest
  }
  // The groups in front of "::", the zero groups it stands for, the groups behind it.
  UINTN Zeros = 16 - Filled;
  CopyBytes(Address, Work, DoubleColonAt);
  ZeroBytes(Address + DoubleColonAt, Zeros);
  CopyBytes(Address + DoubleColonAt + Zeros, Work + DoubleColonAt, Filled - DoubleColonAt);
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL* NewPathNode(UINT8 Type, UINT8 SubType, UINT16 Length) {
  if (Length < NodeHeaderLength) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL* Node = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolAllocate(Length));
  if (Node == NULL) {
    return NULL;
  }
  ZeroBytes(Node, Length);
  Node->Type = Type;
  Node->SubType = SubType;
  SetNodeLength(Node, Length);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL* NewPathNodeOfLength(UINT8 Type, UINT8 SubType, UINTN Length) {
  if (Length > NodeMaximumLength) {
    return NULL;
  }
  return NewPathNode(Type, SubType, static_cast<UINT16>(Length));
}
