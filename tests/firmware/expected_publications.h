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
// stored "Setup" (nullopt: none stored), from the image code's own tables: the record
// filled by FillRegulatorySettings (the defaults when no "Setup" of at most 3382 bytes
// is stored, as the driver's read of it fails otherwise; a shorter one zero-padded),
// each variable laid out by LayOutRegulatoryVariable, in RegulatoryPublications order.
std::vector<ExpectedPublication> ExpectedPublications(const std::optional<std::vector<uint8_t>>& Setup);

// "SADS" under the Bluetooth GUID, say, for a message.
std::string PublicationName(const std::string& Name, const EFI_GUID& Guid);
