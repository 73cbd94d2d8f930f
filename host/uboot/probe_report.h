// What the probe image printed on U-Boot's console, read back into values. The line
// formats are the probe's (tests/firmware/images/probe.cpp).
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uefi.h"

// A probe line that does not read as its format; the message quotes the line.
class ProbeReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One of the eleven publications as GetVariable returned it, and the answer to writing
// the same bytes back (none when the variable could not be read).
struct ProbedVariable {
  std::string Name;
  EFI_GUID Guid{};
  EFI_STATUS GetStatus = 0;
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
  std::optional<EFI_STATUS> RewriteStatus;
};

// A call the lock provider saw: "SetVariable" (passed on to the firmware), "Refused"
// (a locked variable) or "RequestToLock".
struct ProbedEvent {
  std::string Kind;
  std::string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  uint64_t Size = 0;
  EFI_STATUS Status = 0;
};

struct ProbedDevicePath {
  std::vector<uint8_t> Bytes;  // the whole path, its end node included
  std::string Text;            // made by the library's formatters inside the firmware
  bool Malformed = false;      // a node shorter than its header: Bytes up to it, no text
};

// The answer to one of the probe's variable experiments, in their order.
struct ProbedExperiment {
  EFI_STATUS Status = 0;
  uint64_t Size = 0;        // the size handed back by a GetVariable (0 for a SetVariable)
  uint32_t Attributes = 0;  // the attributes handed back by a GetVariable
};

struct ProbeReport {
  std::vector<ProbedVariable> Variables;  // in the order the driver publishes them
  bool RuntimeCrcValid = false;           // the runtime services table's CRC32 matched
  uint64_t MarkerHandles = 0;             // handles carrying the marker protocol
  bool LogPresent = false;                // the lock provider's event log was found
  uint64_t LogCount = 0;
  uint64_t LogCapacity = 0;
  std::vector<ProbedEvent> Events;
  std::vector<ProbedDevicePath> DevicePaths;
  std::vector<ProbedExperiment> Experiments;
};

// Reads the "PROBE ..." lines of Console between "PROBE BEGIN" and "PROBE END"; other
// lines are U-Boot's and are skipped. Throws ProbeReportError when either bound is
// missing or a probe line does not read as its format.
ProbeReport ParseProbeReport(const std::string& Console);
