// The text scans out of line, for the toolkit's length routines.
#include "base/print_scan.h"

UINTN NarrowScanToTerminator(const CHAR8* Text, UINTN Maximum) {
  return PrintScan<1, PrintStopAtTerminator>(reinterpret_cast<const UINT8*>(Text), Maximum);
}

UINTN WideScanToTerminator(const CHAR16* Text, UINTN Maximum) {
  return PrintScan<2, PrintStopAtTerminator>(reinterpret_cast<const UINT8*>(Text), Maximum);
}
