// Fuzzes the parsing toolkit's conversions on texts of exactly their size.
#include "devpath/devpath.h"
#include "fuzz/fuzz_input.h"

// Feeds one parsing conversion per input. The first byte selects the case by its remainder and,
// through its top bit, how RestAsText builds the text; the second byte is a count for two of the
// cases, and the rest is the text. Most results are dropped, so a run fails by a trap, a fault
// inside a conversion or the closing leak check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware::Instance().Reset();
  FuzzInput Input(Data, Size);
  uint8_t Routine = Input.Byte();
  uint8_t Count = Input.Byte();
  std::vector<CHAR16> Text = Input.RestAsText(Routine & 0x80);
  const CHAR16* End = nullptr;
  UINT64 Value = 0;
  UINT8 Bytes[256];
  EFI_GUID Guid;
  UINT8 Address[16];
  switch (Routine % 11) {
    case 0: {
      CHAR16* Cursor = Text.data();
      for (int Step = 0; Step < 64 && *TakeParameter(&Cursor) != 0; Step++) {
      }
      break;
    }
    case 1: (void)TextToNumber(Text.data()); break;
    case 2: TextToNumber64(Text.data(), &Value); break;
    case 3:
      // On success End must point at an element of the text; even one past the last traps.
      if (DecimalTextToU64(Text.data(), &End, &Value) == EFI_SUCCESS && (End < Text.data() || End >= Text.data() + Text.size())) __builtin_trap();
      break;
    case 4:
      if (HexTextToU64(Text.data(), &End, &Value) == EFI_SUCCESS && (End < Text.data() || End >= Text.data() + Text.size())) __builtin_trap();
      break;
    case 5: (void)HexTextValue(Text.data()); break;
    // Adding 1 gives a bound of 1 to 256, never zero.
    case 6: (void)WideLengthBounded(Text.data(), 1 + Count); break;
    case 7: (void)HexTextToBytes(Text.data(), Count, Bytes, sizeof Bytes); break;
    case 8: (void)TextToGuid(Text.data(), &Guid); break;
    case 9: (void)TextToIpv4(Text.data(), Address); break;
    case 10: (void)TextToIpv6(Text.data(), Address); break;
  }
  RequireNoLeak("toolkit");
  return 0;
}
