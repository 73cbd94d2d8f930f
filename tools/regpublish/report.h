// What one boot did to each of the driver's eleven publications, read from the
// simulated firmware's call log and store, and its table and JSON forms.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/common/json_output.h"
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
// The publications as a JSON array, one object each.
JsonValue PublicationsJson(const std::vector<PublicationReport>& Publications);

// The boot's firmware calls, in order, one object each: the service, its arguments as
// the call log holds them (a variable's name and GUID, sizes, attributes, the data
// written in hex), the status as StatusJson gives it, whether a fault answered, and the
// call's line as --calls prints it.
JsonValue CallsJson(const std::vector<FirmwareCall>& Calls);

// With --calls, after the table: the calls as DescribeCall gives them, one per line.
std::string FormatCallList(const std::vector<std::string>& Calls);
