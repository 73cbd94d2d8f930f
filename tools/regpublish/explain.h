// What the driver made of "Setup" in one boot: how the read went, and where every byte
// of the eleven publications came from, told from the regulatory/ tables the image lays
// the record and the variables out from.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"
#include "regulatory/settings.h"
#include "tools/regpublish/layout.h"
#include "tools/regpublish/report.h"

// The driver's read of "Setup", from the firmware's log and store.
struct SetupRead {
  bool Asked = false;  // the driver called GetVariable for "Setup"
  EFI_STATUS Status = EFI_SUCCESS;
  bool Injected = false;               // the status came from --fail
  std::optional<size_t> StoredBytes;   // the stored "Setup", when there is one
  size_t BytesRead = 0;                // bytes the firmware handed over
  bool Read = false;                   // the record came from the image (status not an error)
  std::vector<UINT8> Image;            // PlatformSetupSize bytes as the driver held them, when Read
  // The first 4 bytes of a --setup file, when they read as efivarfs attributes.
  std::optional<UINT32> AttributePrefix;
};

SetupRead ReportSetupRead(const SimulatedFirmware& Firmware);

// The attribute word a file copied from efivarfs starts with, when Bytes starts with what
// reads as one: boot-service access set, nothing outside the seven defined attribute
// bits, and the upper three bytes zero (07 00 00 00 is non-volatile, boot-service and
// runtime access). Setup data may begin so too, so this is a hint, never a verdict.
std::optional<UINT32> EfivarfsAttributePrefix(const std::vector<UINT8>& Bytes);

// "Setup: 3382 bytes read", "Setup: not stored (Not Found): built-in defaults
// published", "Setup: 3386 bytes stored, longer than the 3382 the driver reads (Buffer
// Too Small): built-in defaults published", and so on; with AttributePrefix, the hint
// that the file may be an efivarfs file. One line, no newline.
std::string SetupReadLine(const SetupRead& Setup);
JsonValue SetupReadJson(const SetupRead& Setup);

// One run of a publication's bytes: a constant 0, or the bytes of one record field (one
// row of RegulatorySettingsFields) from "Setup" or from the built-in defaults.
struct ExplainedBytes {
  LayoutRun Layout;  // where the run lies and what feeds it
  size_t First = 0;  // data byte offsets, inclusive
  size_t Last = 0;
  std::vector<UINT8> Bytes;
  const RegulatorySettingsField* Field = nullptr;  // NULL for a constant 0
  size_t FieldByte = 0;                            // the field's first byte in this run
  UINT16 SetupOffset = 0;                          // of the run's first byte
  bool Default = false;                            // from the built-in defaults
  bool BeyondRead = false;                         // its Setup bytes lie beyond the bytes read
  bool NotPublished = false;                       // a selector held the field back: the bytes are 0
  bool WholeField = false;                         // the run is the whole field
};

struct ExplainedSelector {
  const RegulatorySettingsField* Field;
  UINT8 Value;
};

struct ExplainedPublication {
  std::string Name;
  std::string Vendor;  // "Wi-Fi" or "Bluetooth"
  std::vector<UINT8> Data;  // what the record publishes
  std::vector<ExplainedSelector> Selectors;
  std::vector<ExplainedBytes> Runs;  // in byte order, covering every data byte once
  std::optional<std::vector<UINT8>> Stored;  // the variable as stored after the boot
  std::string Outcome;
};

// The eleven publications in the driver's order, built with the linked-in record and
// layout code from the Setup image as read (or from the defaults). Name, vendor, stored
// data and outcome come from Outcomes, ReportPublications' eleven in the same order.
std::vector<ExplainedPublication> ExplainPublications(const SetupRead& Setup,
                                                      const std::vector<PublicationReport>& Outcomes);

std::string FormatExplanation(const std::vector<ExplainedPublication>& Publications, const SetupRead& Setup);
JsonValue FormatExplanationJson(const std::vector<ExplainedPublication>& Publications, const SetupRead& Setup);
