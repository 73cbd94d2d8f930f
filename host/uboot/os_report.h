// What the OS stage's /init printed on the console, read back into values. The line
// formats are the /init's (tests/firmware/os/init).
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/uboot/probe_report.h"
#include "platform/uefi.h"

// An /init line that does not read as its format, a report that did not begin or end, or
// one that says the /init could not mount efivarfs; the message quotes the line.
class OsReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One efivarfs file as Linux showed it: its name split into variable name and vendor
// GUID, its first 4 bytes as the attributes, the rest as the data.
struct OsVariable {
  std::string FileName;  // "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea"
  std::string Name;      // "SPLC"
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

// The one write the /init tried, when it was given a target.
struct OsWrite {
  std::string Target;                // the file name
  bool Refused = false;              // the shell could not write the file
  std::string Error;                 // what the shell said, when refused
  std::optional<OsVariable> Reread;  // the file read again after the write, if it exists
};

struct OsReport {
  std::vector<OsVariable> Variables;  // in the order the /init listed them (sorted by name)
  std::optional<OsWrite> Write;
};

// Reads the lines from "OS BEGIN" to "OS END". Lines in between that do not start with
// "OS " (a kernel message) are skipped; every "OS " line must read as its format.
// Throws OsReportError for a line that does not, an "OS FAILED" line, or a missing BEGIN
// or END. A write without a reread is read as such: the /init rereads the file only when
// it still exists.
OsReport ParseOsReport(const std::string& Console);

// The efivarfs file's bytes: the attributes as 4 little-endian bytes, then the data.
std::vector<uint8_t> EfivarfsFileBytes(const OsVariable& Variable);

// The variable Name under Guid, or nullptr.
const OsVariable* FindOsVariable(const OsReport& Report, const std::string& Name, const EFI_GUID& Guid);

// Whether Linux showed a variable as the probe read it during boot: both saw it, with the
// same attributes and bytes, or neither did (the probe's GetVariable failed and efivarfs
// has no such file, Seen being nullptr). A file Linux shows that the probe could not
// read, or one the probe read and Linux lacks, is a difference.
bool OsViewAgreesWithProbe(const ProbedVariable& Read, const OsVariable* Seen);
