// What the driver must publish for a given "Setup", worked out on the host from the
// image code itself, for comparing with what U-Boot stored.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi.h"

struct ExpectedPublication {
  std::string Name;
  EFI_GUID Guid{};
  std::vector<uint8_t> Data;
};

// The eleven publications in the order the driver makes them, with their data for the
// stored "Setup" (nullopt: none stored, so the defaults): the image code's publisher,
// linked in, run once on the simulated firmware with only that "Setup" stored, writes
// all eleven, and their data is taken from its SetVariable calls.
std::vector<ExpectedPublication> ExpectedPublications(const std::optional<std::vector<uint8_t>>& Setup);

// "SADS" under the Bluetooth GUID, say, for a message.
std::string PublicationName(const std::string& Name, const EFI_GUID& Guid);
