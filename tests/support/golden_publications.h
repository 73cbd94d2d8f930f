// The driver's eleven publications as fixed bytes, written out by hand from the record
// and variable layouts for the "Setup" images the host and firmware tests use. They are
// the expectation for every check of published data: bytes worked out by the image
// code itself cannot show a wrong placement.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi.h"

// The "Setup" each golden set belongs to.
enum class GoldenSetup {
  Defaults,      // no "Setup" read (none stored, or one longer than 3382 bytes): the built-in defaults
  Patterned,     // PatternedSetup(3382)
  Patterned1200  // PatternedSetup(1200): the bytes from 0x4B0 on read as 0 (SADS, BRDS bytes 6-7)
};

// A "Setup" of Size bytes whose byte i is (7i + 3) & 0xFF, so that a byte taken from a
// neighbouring offset shows, with both selectors (0x442 for "SPLC", 0x44D for "WRDD")
// set to 7 where Size reaches them, so that both variables carry their values.
std::vector<uint8_t> PatternedSetup(size_t Size);

struct GoldenPublication {
  std::string Name;  // "SPLC"
  EFI_GUID Guid;
  std::vector<uint8_t> Data;
};

// The eleven publications in the driver's order, with their data for the given "Setup".
const std::vector<GoldenPublication>& GoldenPublications(GoldenSetup Setup);

// "SADS" under the Bluetooth GUID as "\"SADS\" (Bluetooth)", for a message.
std::string PublicationName(const std::string& Name, const EFI_GUID& Guid);
