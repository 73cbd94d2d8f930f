// Digits for the print engine's number converter: how many a value has, and the digits
// themselves written straight into 8-bit or 16-bit character slots.
#pragma once
#include "base/hex_digits.h"
#include "base/print_writer.h"
#include "platform/uefi.h"

// The decimal digit pairs "00" to "99", so that one division by 100 gives two digits.
inline constexpr CHAR8 DecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354555657"
    "585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

inline constexpr UINT64 PowersOfTen[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Decimal digits of Value, at least 1: the bit length times log10(2) (1233 / 4096)
// guesses the digit count or one less, and one comparison with a power of ten settles it.
inline UINTN DecimalDigitCount(UINT64 Value) {
  UINTN Bits = 64 - static_cast<UINTN>(__builtin_clzll(Value | 1));
  UINTN Guess = (Bits * 1233) >> 12;
  return Guess + ((Value | 1) >= PowersOfTen[Guess] ? 1 : 0);
}

// Hexadecimal digits of Value, at least 1.
inline UINTN HexadecimalDigitCount(UINT64 Value) {
  return (67 - static_cast<UINTN>(__builtin_clzll(Value | 1))) >> 2;
}

// One digit character into the slot at Out, Step bytes (the high byte of a 16-bit
// character is 0).
template <UINTN Step>
inline void StoreDigit(UINT8* Out, CHAR8 Digit) {
  Out[0] = static_cast<UINT8>(Digit);
  if (Step == 2) {
    Out[1] = 0;
  }
}

// The two digits of Pair (below 100) into the two slots at Out, in one access.
template <UINTN Step>
inline void StoreDigitPair(UINT8* Out, UINT32 Pair) {
  UINT16 Digits = *reinterpret_cast<const PrintUnaligned16*>(DecimalPairs + 2 * Pair);
  if (Step == 1) {
    *reinterpret_cast<PrintUnaligned16*>(Out) = Digits;
  } else {
    *reinterpret_cast<PrintUnaligned32*>(Out) = (Digits & 0xFFu) | (static_cast<UINT32>(Digits & 0xFF00u) << 8);
  }
}

// Writes the eight decimal digits of Value (below 100000000, leading zeros included)
// into the slots at Out: two halves of four digits, each two pairs, so that the four
// divisions form two short chains instead of one long one.
template <UINTN Step>
inline void WriteEightDigits(UINT8* Out, UINT32 Value) {
  UINT32 High = Value / 10000;
  UINT32 Low = Value - High * 10000;
  UINT32 HighPair = High / 100;
  UINT32 LowPair = Low / 100;
  StoreDigitPair<Step>(Out, HighPair);
  StoreDigitPair<Step>(Out + 2 * Step, High - HighPair * 100);
  StoreDigitPair<Step>(Out + 4 * Step, LowPair);
  StoreDigitPair<Step>(Out + 6 * Step, Low - LowPair * 100);
}

// Writes the DigitCount (DecimalDigitCount(Value)) decimal digits of Value into the
// slots at Out, most significant first, from the right: groups of eight while more
// than eight remain (divisions by the constant 100000000, which compile to
// multiplications), then the leading one to eight digits in pairs and perhaps a single
// digit. Exactly DigitCount slots are written.
template <UINTN Step>
inline void WriteDecimalDigits(UINT8* Out, UINT64 Value, UINTN DigitCount) {
  if (DigitCount == 9 || DigitCount == 10) {
    // The commonest long numbers (most 32-bit values): eight digits behind a head of one
    // or two, written without a branch on which. The head is read from DecimalPairs one
    // character later when it is a single digit, and its second character then lands
    // in slot 1, which the eight digits overwrite; both slots are among the nine.
    UINT64 High = Value / 100000000u;
    UINT32 Low = static_cast<UINT32>(Value - High * 100000000u);
    UINT16 Head = *reinterpret_cast<const PrintUnaligned16*>(DecimalPairs + 2 * High + (High < 10 ? 1 : 0));
    if (Step == 1) {
      *reinterpret_cast<PrintUnaligned16*>(Out) = Head;
    } else {
      *reinterpret_cast<PrintUnaligned32*>(Out) = (Head & 0xFFu) | (static_cast<UINT32>(Head & 0xFF00u) << 8);
    }
    WriteEightDigits<Step>(Out + (DigitCount - 8) * Step, Low);
    return;
  }
  UINT8* End = Out + DigitCount * Step;
  while (Value >= 100000000u) {
    UINT64 Quotient = Value / 100000000u;
    End -= 8 * Step;
    WriteEightDigits<Step>(End, static_cast<UINT32>(Value - Quotient * 100000000u));
    Value = Quotient;
  }
  UINT32 Rest = static_cast<UINT32>(Value);
  while (Rest >= 100) {
    UINT32 Quotient = Rest / 100;
    End -= 2 * Step;
    StoreDigitPair<Step>(End, Rest - Quotient * 100);
    Rest = Quotient;
  }
  if (Rest >= 10) {
    StoreDigitPair<Step>(End - 2 * Step, Rest);
  } else {
    StoreDigit<Step>(End - Step, static_cast<CHAR8>('0' + Rest));
  }
}

// Writes the DigitCount (at least HexadecimalDigitCount(Value)) hexadecimal digits of
// Value into the slots at Out, most significant first, from the right.
template <UINTN Step>
inline void WriteHexadecimalDigits(UINT8* Out, UINT64 Value, UINTN DigitCount) {
  for (UINT8* End = Out + DigitCount * Step; End > Out; Value >>= 4) {
    End -= Step;
    StoreDigit<Step>(End, HexDigits[Value & 0xF]);
  }
}
