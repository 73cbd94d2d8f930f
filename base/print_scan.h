// Text scans for the print engine and the toolkit: where a text ends, and where a format's
// run of ordinary characters ends, found a machine word at a time.
#pragma once
#include "platform/uefi.h"

// What a scan stops at: a text's terminator only, or any character the print engine's
// main loop handles itself (the terminator, "%", line feed and carriage return).
enum PrintScanStop { PrintStopAtTerminator, PrintStopAtSpecial };

// True for the characters a PrintStopAtSpecial scan stops at. A 16-bit character is
// compared whole, so 0x010A is an ordinary character. All four are at most '%', so one
// comparison settles nearly every other character.
inline bool IsSpecialFormatCharacter(CHAR16 Character) {
  return Character <= '%' && (Character == 0 || Character == '%' || Character == '\n' || Character == '\r');
}

// The scans sit in the engine's innermost loops and are forced inline there, except
// under AddressSanitizer: an uninstrumented routine cannot be inlined into
// instrumented code.
#if defined(__SANITIZE_ADDRESS__)
#define PRINT_SCAN_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRINT_SCAN_INLINE
#endif
#endif
#ifndef PRINT_SCAN_INLINE
#define PRINT_SCAN_INLINE __attribute__((always_inline))
#endif

// The index of the first of Text's characters (Unit bytes each: 1, or 2 for little-endian
// 16-bit text) that Stop stops at, among the first Maximum; Maximum when there is none.
// Text is not NULL and may lie at any address.
//
// Why its reads are safe: the scan reads the first PrintScanLeading characters (4 unless
// a caller asks for fewer) one at a time, each only after the one before it did not
// stop the scan. From there it reads aligned 8-byte words, the first one the word that
// holds the next character, and reads the next word only while that word begins before
// the end of the first Maximum characters and no word read so far held the character
// it stops at. So every word it
// reads holds at least one byte the caller lets it read (a byte before the stop and
// before character Maximum). An aligned word never spans two pages, and memory
// protection works on whole pages, so such a read cannot fault: the technique of C
// libraries' text scans. The bytes of a word outside the allowed ones never reach the
// result: those before the first word's character are set to 0xFF, and a mark at or
// past character Maximum ends the scan. AddressSanitizer checks bytes, not pages,
// and would report them, so this routine alone is not instrumented. 16-bit text at an
// odd address does not form aligned 16-bit lanes and is read a character at a time.
//
// A word is tested in general registers: (Word - Lanes(Threshold)) & ~Word & HighBits
// marks every lane below Threshold (1 for the terminator, '%' + 1 for the specials).
// The lowest mark is exact; marks above it may be false where a borrow ran on, so the
// special scan tests each marked character again, from the lowest up.
// Example: ("MAC(1)%d", 100, PrintStopAtSpecial) -> 6; ("ab", 100, either) -> 2.
template <UINTN Unit, PrintScanStop Stop, UINTN PrintScanLeading = 4>
inline __attribute__((no_sanitize("address"))) PRINT_SCAN_INLINE UINTN PrintScan(const UINT8* Text, UINTN Maximum) {
  typedef UINT64 __attribute__((may_alias)) AlignedWord;
  const UINT64 Ones = Unit == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
  const UINT64 HighBits = Ones << (8 * Unit - 1);
  const UINT64 Below = Ones * (Stop == PrintStopAtTerminator ? 1u : '%' + 1u);
  const auto UnitAt = [Text](UINTN Index) -> CHAR16 {
    return Unit == 1 ? Text[Index] : static_cast<CHAR16>(Text[2 * Index] | (Text[2 * Index + 1] << 8));
  };
  const auto Stops = [](CHAR16 Character) -> bool {
    return Stop == PrintStopAtTerminator ? Character == 0 : IsSpecialFormatCharacter(Character);
  };
  // The first few characters one at a time: most runs between directives, and many
  // texts, end there, and a word costs more than a character or two.
  const UINTN Leading = Maximum < PrintScanLeading ? Maximum : PrintScanLeading;
  for (UINTN Index = 0; Index < Leading; Index++) {
    if (Stops(UnitAt(Index))) {
      return Index;
    }
  }
  if (Maximum == Leading) {
    return Maximum;
  }
  const UINTN Start = reinterpret_cast<UINTN>(Text);
  if (Unit == 2 && (Start & 1) != 0) {
    for (UINTN Index = Leading; Index < Maximum; Index++) {
      if (Stops(UnitAt(Index))) {
        return Index;
      }
    }
    return Maximum;
  }
  // Words from the one holding character Leading; the bytes before it are set to 0xFF.
  const UINTN First = Start + Leading * Unit;
  const UINTN Before = First & 7;
  UINTN WordAddress = First - Before;
  UINT64 Word = *reinterpret_cast<const AlignedWord*>(WordAddress) | ((UINT64{1} << (8 * Before)) - 1);
  for (;;) {
    UINT64 Marks = (Word - Below) & ~Word & HighBits;
    while (Marks != 0) {
      UINTN Found = (WordAddress - Start + static_cast<UINTN>(__builtin_ctzll(Marks)) / 8) / Unit;
      if (Found >= Maximum) {
        return Maximum;
      }
      if (Stop == PrintStopAtTerminator || IsSpecialFormatCharacter(UnitAt(Found))) {
        return Found;
      }
      Marks &= Marks - 1;
    }
    WordAddress += 8;
    if ((WordAddress - Start) / Unit >= Maximum) {
      return Maximum;
    }
    Word = *reinterpret_cast<const AlignedWord*>(WordAddress);
  }
}

// The scans the engine and the toolkit measure with, out of line for callers outside the
// engine's loops.
UINTN NarrowScanToTerminator(const CHAR8* Text, UINTN Maximum);
UINTN WideScanToTerminator(const CHAR16* Text, UINTN Maximum);
