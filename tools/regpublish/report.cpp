// Judging and printing the eleven publications of one boot.
#include "tools/regpublish/report.h"

#include <cstdio>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/message_text.h"
#include "host/common/status_text.h"
#include "platform/guids.h"
#include "regulatory/publisher.h"

namespace {

// Turns the call log and variable store of one simulated boot into a verdict per publication, then
// renders the verdicts as a text table or a JSON object. ReportPublications walks the driver's own
// publication list and looks up the first read, write and lock request logged under each name and
// GUID. The formatters work from the finished reports alone. Saved is not filled in here, so a
// caller with a store must set it on the reports before formatting them.
const FirmwareCall* FindCall(const std::vector<FirmwareCall>& Calls, FirmwareService Service,
                             const std::u16string& Name, const EFI_GUID& Guid) {
  for (const FirmwareCall& Call : Calls) {
    if (Call.Service == Service && Call.Name == Name && !Call.Guids.empty() && SameGuid(Call.Guids[0], Guid)) {
      return &Call;
    }
  }
  return nullptr;
}

}  // namespace

// The outcome is found by elimination: no read, a failed read, no write, a failed write, and what
// is left succeeded. Only the first matching call of each service counts, so a repeated read or
// write of the same variable does not change the verdict.
std::vector<PublicationReport> ReportPublications(const SimulatedFirmware& Firmware) {
  const std::vector<FirmwareCall>& Calls = Firmware.Calls();
  std::vector<PublicationReport> Reports;
  // A publication that was never read either was not reached, or (the first such one
  // after a run of completed ones, when the boot's last allocation failed) had no pool.
  bool LastAllocationFailed = false;
  for (const FirmwareCall& Call : Calls) {
    if (Call.Service == FirmwareService::AllocatePool) {
      LastAllocationFailed = EFI_ERROR(Call.Status);
    }
  }
  bool EarlierCompleted = true;
  // The driver's own list of publications, in its order.
  for (const RegulatoryPublication& Publication : RegulatoryPublications) {
    const std::u16string Name = RegulatoryVariableLayouts[Publication.Variable].Name;
    const EFI_GUID& Guid = *Publication.VendorGuid;
    PublicationReport Report;
    for (char16_t Unit : Name) Report.Name += static_cast<char>(Unit);  // the names are ASCII
    Report.Guid = Guid;
    Report.Vendor = SameGuid(Guid, WirelessVendorGuid) ? "Wi-Fi" : "Bluetooth";
    const FirmwareCall* Read = FindCall(Calls, FirmwareService::GetVariable, Name, Guid);
    const FirmwareCall* Write = FindCall(Calls, FirmwareService::SetVariable, Name, Guid);
    const FirmwareCall* Lock = FindCall(Calls, FirmwareService::RequestToLock, Name, Guid);
    // Tested first because the later branches dereference Read. EFI_NOT_FOUND and
    // EFI_BUFFER_TOO_SMALL do not count as read failures: the variable is absent or larger than
    // the buffer, and the write then decides.
    if (Read == nullptr) {
      Report.Outcome = EarlierCompleted && LastAllocationFailed ? "no pool" : "not reached";
    } else if (EFI_ERROR(Read->Status) && Read->Status != EFI_NOT_FOUND && Read->Status != EFI_BUFFER_TOO_SMALL) {
      Report.Outcome = "read failed";
    } else if (Write == nullptr) {
      Report.Outcome = "unchanged";
    } else if (EFI_ERROR(Write->Status)) {
      Report.Outcome = "write failed";
    } else {
      Report.Outcome = Read->Status == EFI_NOT_FOUND ? "created" : "rewritten";
    }
    Report.LockRequested = Lock != nullptr;
    Report.Locked = Firmware.IsLocked(Name, Guid);
    // A publication counts as completed only when its lock request was accepted. One that found no
    // pool has no such request, so this turns false and an unread publication right after it
    // becomes "not reached".
    EarlierCompleted = Lock != nullptr && !EFI_ERROR(Lock->Status);
    if (const StoredVariable* Stored = Firmware.FindVariable(Name, Guid)) {
      Report.Stored = Stored->Data;
    }
    Reports.push_back(std::move(Report));
  }
  return Reports;
}

std::string StatusJson(EFI_STATUS Status) {
  // The value is the whole status, error bit included: 0x800000000000000E gives
  // 9223372036854775822. JSON readers that keep numbers as doubles round that, while the hex
  // string stays exact.
  return "{\"value\": " + std::to_string(Status) + ", \"hex\": " + JsonString(HexNumber(Status)) +
         ", \"text\": " + JsonString(PrintedStatus(Status)) + "}";
}

std::string FormatReportTable(const std::vector<PublicationReport>& Publications, EFI_STATUS Status) {
  std::string Table;
  // The first report decides for the whole table, and the rows then dereference Saved unchecked,
  // so the caller must set it on all reports or on none.
  const bool WithStore = !Publications.empty() && Publications[0].Saved.has_value();
  char Line[256];
  std::snprintf(Line, sizeof(Line), "%-5s %-9s %4s  %-12s %-7s ", "Name", "Vendor", "Size", "Outcome", "Locked");
  Table += Line + std::string(WithStore ? "Saved " : "") + "Data\n";
  for (const PublicationReport& Report : Publications) {
    std::string Size = Report.Stored ? std::to_string(Report.Stored->size()) : "-";
    std::string Data = Report.Stored ? (Report.Stored->empty() ? "(empty)" : HexOfBytes(*Report.Stored)) : "-";
    // The format must stay the same as the heading's or the columns drift apart. Data is appended
    // outside Line because its hex text could outgrow the 256-byte buffer, where snprintf would
    // cut it.
    std::snprintf(Line, sizeof(Line), "%-5s %-9s %4s  %-12s %-7s ", Report.Name.c_str(), Report.Vendor.c_str(),
                  Size.c_str(), Report.Outcome.c_str(), Report.Locked ? "yes" : Report.LockRequested ? "refused" : "no");
    Table += Line + std::string(!WithStore ? "" : *Report.Saved ? "yes   " : "no    ") + Data + "\n";
  }
  Table += "Status: " + StatusNumberAndText(Status) + "\n";
  return Table;
}

std::string FormatCallList(const std::vector<std::string>& Calls) {
  std::string Text = "Firmware calls:\n";
  for (size_t Index = 0; Index < Calls.size(); Index++) {
    Text += std::to_string(Index + 1) + ". " + Calls[Index] + "\n";
  }
  return Text;
}

std::string FormatReportJson(const std::vector<JsonMember>& Leading, const std::vector<PublicationReport>& Publications,
                             EFI_STATUS Status, const std::vector<std::string>* Calls) {
  std::string Json = "{";
  for (const JsonMember& Member : Leading) {
    Json += JsonString(Member.Name) + ": " + Member.Value + ",\n";
  }
  Json += "\"publications\": [";
  for (size_t Index = 0; Index < Publications.size(); Index++) {
    const PublicationReport& Report = Publications[Index];
    // The comma goes before each entry but the first, since JSON allows none after the last.
    Json += Index == 0 ? "\n  " : ",\n  ";
    Json += "{\"name\": " + JsonString(Report.Name) + ", \"vendor\": " + JsonString(Report.Vendor) +
            ", \"guid\": " + JsonString(GuidText(Report.Guid)) + ", \"outcome\": " + JsonString(Report.Outcome) +
            ", \"lockRequested\": " + (Report.LockRequested ? "true" : "false") +
            ", \"locked\": " + (Report.Locked ? "true" : "false") +
            ", \"saved\": " + (!Report.Saved ? "null" : *Report.Saved ? "true" : "false") + ", \"size\": " +
            (Report.Stored ? std::to_string(Report.Stored->size()) : "null") + ", \"data\": " +
            (Report.Stored ? JsonString(HexOfBytes(*Report.Stored)) : "null") + "}";
  }
  Json += "\n], \"status\": " + StatusJson(Status);
  // A null Calls leaves the member out, while an empty list still prints an empty "calls" array.
  if (Calls != nullptr) {
    Json += ", \"calls\": [";
    for (size_t Index = 0; Index < Calls->size(); Index++) {
      Json += (Index == 0 ? "\n  " : ",\n  ") + JsonString((*Calls)[Index]);
    }
    Json += "\n]";
  }
  return Json + "}\n";
}
