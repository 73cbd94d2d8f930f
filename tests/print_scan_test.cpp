// The word-at-a-time text scans against a plain character-at-a-time scan, at the edge of
// an inaccessible page: a scan that reads one word too far crashes the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/print_scan.h"
#include "devpath/core/toolkit.h"
#include "tests/support/guarded_memory.h"

namespace {

// The reference: the index of the first of Count characters that stops the scan, read
// one at a time, or Count.
UINTN ReferenceScan(const std::vector<uint16_t>& Units, UINTN Count, PrintScanStop Stop) {
  for (UINTN Index = 0; Index < Count; Index++) {
    uint16_t Unit = Units[Index];
    if (Stop == PrintStopAtTerminator ? Unit == 0 : IsSpecialFormatCharacter(Unit)) {
      return Index;
    }
  }
  return Count;
}

// Characters a scan must look at closely: the four it may stop at, those just around
// the thresholds of its word test ('%' + 1, 1, 0x80), high bytes, and 16-bit characters
// whose low byte is a special one (0x010A, 0x2500), which stop nothing.
const uint16_t Tricky[] = {'%', '\n', '\r', '&', '$', ' ', 0x01, 0x7F, 0x80, 0xFF, 0x010A, 0x2500, 0x0100, 0xFF25};

std::vector<uint16_t> RandomUnits(std::mt19937& Random, UINTN Length, bool Wide, bool WithSpecials) {
  std::vector<uint16_t> Units(Length);
  for (uint16_t& Unit : Units) {
    uint32_t Pick = Random() % 8;
    if (Pick < 2) {
      Unit = Tricky[Random() % (sizeof Tricky / sizeof Tricky[0])];
    } else {
      Unit = static_cast<uint16_t>('0' + Random() % 75);
    }
    if (!Wide) {
      Unit &= 0xFF;
    }
    if (Unit == 0 || (!WithSpecials && IsSpecialFormatCharacter(Unit))) {
      Unit = 'x';
    }
  }
  return Units;
}

std::vector<uint8_t> Bytes(const std::vector<uint16_t>& Units, bool Wide) {
  std::vector<uint8_t> Out;
  for (uint16_t Unit : Units) {
    Out.push_back(static_cast<uint8_t>(Unit & 0xFF));
    if (Wide) {
      Out.push_back(static_cast<uint8_t>(Unit >> 8));
    }
  }
  return Out;
}

// Every length up to 64 characters, at every start address modulo 8 (16-bit texts at odd
// addresses too), each text ending at the inaccessible page: terminated (its terminator
// the last readable character, or a few bytes before it) and unterminated (ending at
// the page, with Maximum its length). Both scans, both widths, with the maximum at, above
// and below the length.
TEST(PrintScan, AgreesWithACharacterScanAtAGuardPage) {
  std::mt19937 Random(2027);
  for (bool Wide : {false, true}) {
    for (UINTN Length = 0; Length <= 64; Length++) {
      for (UINTN Gap = 0; Gap < 8; Gap++) {
        for (bool Terminated : {true, false}) {
          for (bool WithSpecials : {false, true}) {
            std::vector<uint16_t> Units = RandomUnits(Random, Length, Wide, WithSpecials);
            if (Terminated) {
              Units.push_back(0);
            }
            std::vector<uint8_t> Text = Bytes(Units, Wide);
            GuardedBytes Guarded(Text, Gap);
            const uint8_t* At = Guarded.Data();
            SCOPED_TRACE(std::string(Wide ? "16-bit" : "8-bit") + " length " + std::to_string(Length) + " gap " +
                         std::to_string(Gap) + (Terminated ? " terminated" : " unterminated") + " address mod 8 " +
                         std::to_string(reinterpret_cast<uintptr_t>(At) % 8));
            // The largest maximum a caller may give: any when terminated, else the length.
            std::vector<UINTN> Maxima = {Length, Length / 2};
            if (Terminated) {
              Maxima.insert(Maxima.end(), {Length + 1, Length + 9, ~UINTN{0}});
            }
            for (UINTN Maximum : Maxima) {
              for (PrintScanStop Stop : {PrintStopAtTerminator, PrintStopAtSpecial}) {
                UINTN Readable = Maximum < Units.size() ? Maximum : Units.size();
                UINTN Expected = ReferenceScan(Units, Readable, Stop);
                UINTN Got = Wide ? (Stop == PrintStopAtTerminator ? PrintScan<2, PrintStopAtTerminator>(At, Maximum)
                                                                   : PrintScan<2, PrintStopAtSpecial>(At, Maximum))
                                 : (Stop == PrintStopAtTerminator ? PrintScan<1, PrintStopAtTerminator>(At, Maximum)
                                                                   : PrintScan<1, PrintStopAtSpecial>(At, Maximum));
                EXPECT_EQ(Got, Expected) << "maximum " << Maximum << (Stop == PrintStopAtSpecial ? " specials" : "");
              }
            }
          }
        }
      }
    }
  }
}

// The toolkit's length routines stop at the terminator or the maximum, whichever comes
// first, wherever the text lies against the page.
TEST(PrintScan, ToolkitLengthsAtAGuardPage) {
  for (UINTN Length = 0; Length <= 64; Length++) {
    for (UINTN Gap = 0; Gap < 8; Gap++) {
      std::vector<uint8_t> Narrow(Length, 'n');
      Narrow.push_back(0);
      GuardedBytes GuardedNarrow(Narrow, Gap);
      EXPECT_EQ(NarrowLengthBounded(reinterpret_cast<const CHAR8*>(GuardedNarrow.Data())), Length)
          << "length " << Length << " gap " << Gap;

      std::vector<uint8_t> Wide;
      for (UINTN Index = 0; Index < Length; Index++) {
        Wide.insert(Wide.end(), {static_cast<uint8_t>('a' + Index % 26), static_cast<uint8_t>(Index % 3)});
      }
      GuardedBytes Unterminated(Wide, Gap);
      const auto* Text = reinterpret_cast<const CHAR16*>(Unterminated.Data());
      EXPECT_EQ(WideLengthBounded(Text, Length), Length) << "length " << Length << " gap " << Gap;
      EXPECT_EQ(WideLengthBounded(Text, Length / 2), Length / 2) << "length " << Length << " gap " << Gap;
    }
  }
}

}  // namespace
