// Status texts from the print engine.
#include "host/common/status_text.h"

#include "base/print.h"
#include "host/common/hex_text.h"

// Prints the status through FormatInto and sizes the string by the returned length;
// StatusNumberAndText puts the full number first.
std::string PrintedStatus(EFI_STATUS Status) {
  char Text[64];
  UINTN Length = FormatInto(Text, sizeof(Text), 0, "%r", Status);
  return std::string(Text, Length);
}

std::string StatusNumberAndText(EFI_STATUS Status) { return HexNumber(Status) + " (" + PrintedStatus(Status) + ")"; }
