// A status for people to read, as the print engine names it.
#pragma once
#include <string>

#include "platform/uefi.h"

// The status as the print engine's %r prints it: its text ("Not Found"), or for a status
// without one its low 32 bits in hexadecimal ("0000ABCD").
std::string PrintedStatus(EFI_STATUS Status);

// The number, then the text in parentheses: "0x800000000000000E (Not Found)".
std::string StatusNumberAndText(EFI_STATUS Status);
