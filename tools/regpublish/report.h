// What one boot did to each of the driver's eleven publications, read from the
// simulated firmware's call log and store, and its table and JSON forms.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"

struct PublicationReport {
  std::string Name;
  std::string Vendor;  // "Wi-Fi" or "Bluetooth"
  EFI_GUID Guid;
  // created, rewritten, unchanged, not reached; or where the publication failed: no pool,
  // read failed, write failed.
  std::string Outcome;
  bool LockRequested = false;
  // The firmware holds the variable locked after the boot: the request was made and
  // accepted. A refused request is requested but not locked.
  bool Locked = false;
  std::optional<std::vector<UINT8>> Stored;  // the variable as stored after the boot
  // With a store: whether its file now holds the variable as the boot left it (false when
  // the save failed before reaching it). Without a store: nullopt.
  std::optional<bool> Saved;
};

// The eleven publications in the driver's order, judged from the firmware's log.
std::vector<PublicationReport> ReportPublications(const SimulatedFirmware& Firmware);

// With a store the table has a Saved column (yes or no) after Locked.
std::string FormatReportTable(const std::vector<PublicationReport>& Publications, EFI_STATUS Status);
// A member of the JSON report object: its name and its value, already JSON.
struct JsonMember {
  std::string Name;
  std::string Value;
};

// With Calls, the firmware calls (as DescribeCall gives them) are added: after the table
// one per line, in the JSON as the "calls" array. Leading members come first in the
// JSON object, before "publications".
std::string FormatReportJson(const std::vector<JsonMember>& Leading, const std::vector<PublicationReport>& Publications,
                             EFI_STATUS Status, const std::vector<std::string>* Calls);
std::string FormatCallList(const std::vector<std::string>& Calls);

// A status as JSON: {"value": 14, "hex": "0x800000000000000E", "text": "Not Found"}.
std::string StatusJson(EFI_STATUS Status);
