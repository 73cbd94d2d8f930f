// The fixed byte layout of the eleven publications, told run by run from the regulatory/
// tables the driver lays them out from: which data bytes are constant 0, and which come
// from which record field, Setup bytes and selector. --explain, decode, check and the
// variables document all read it from here.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi.h"
#include "regulatory/publisher.h"
#include "regulatory/settings.h"

// One run of a variable's data bytes with one source: a constant 0 (Field NULL), or
// consecutive bytes of one row of RegulatorySettingsFields.
struct LayoutRun {
  size_t First = 0;  // data byte offsets, inclusive
  size_t Last = 0;
  const RegulatorySettingsField* Field = nullptr;     // NULL for a constant 0
  size_t FieldByte = 0;                               // the field's byte at First
  UINT16 SetupOffset = 0;                             // the Setup byte at First
  size_t RecordOffset = 0;                            // the record byte at First
  const RegulatorySettingsField* Selector = nullptr;  // the selector that decides, or NULL
  bool WholeField = false;                            // the run is the whole field

  size_t Width() const { return Last - First + 1; }
};

// The runs of a RegulatoryVariableIndex's data in byte order, covering each byte once:
// "SPLC" is byte 0 constant, bytes 1-2 SplcValue16 (Setup 0x443, decided by
// SplcSelector), bytes 3-4 constant, bytes 5-8 SplcValue32.
std::vector<LayoutRun> VariableLayout(UINT8 Variable);

// The row of RegulatorySettingsFields holding a record byte, or NULL past the record.
const RegulatorySettingsField* FieldOfRecordByte(size_t RecordOffset);

// The whole width of the field a row belongs to (BrdsData has two rows of 5 and 2 bytes).
size_t FieldWidth(const RegulatorySettingsField& Row);

// "SplcValue16" for a whole field, "WandData bytes 0-1" or "BrdsData byte 5" for a part.
std::string FieldPartName(const LayoutRun& Run);

// Setup bytes as "0x442" for one, "0x443-0x444" for a run of Width.
std::string SetupRange(UINT16 Offset, size_t Width);

// "byte 0" or "bytes 1-2".
std::string ByteRange(const char* Noun, size_t First, size_t Last);

// A RegulatoryVariableIndex's name: SplcVariable -> "SPLC".
std::string VariableName(UINT8 Variable);

// The RegulatoryVariableIndex of a variable name ("SPLC"), when it is one of the nine.
std::optional<UINT8> VariableOfName(const std::string& Name);

// The vendor words the tools use for a publication's GUID: "Wi-Fi" or "Bluetooth";
// nullopt for any other GUID.
std::optional<std::string> VendorWords(const EFI_GUID& Guid);

// The publication (index into RegulatoryPublications) of a name and vendor GUID, when
// the driver publishes that pair.
std::optional<size_t> PublicationOf(const std::string& Name, const EFI_GUID& Guid);

// The attribute bits a variable may carry.
inline constexpr UINT32 DefinedVariableAttributes = 0x7F;

// The attribute bits in words: 7 -> "non-volatile, boot-service access, runtime access";
// bits beyond the defined ones as "undefined bits 0x80"; 0 as "none".
std::string AttributeWords(UINT32 Attributes);
