// The regulatory settings record: the Wi-Fi and Bluetooth regulatory stretch of "Setup",
// condensed into 83 packed bytes from which every published variable is built.
#pragma once
#include "platform/uefi.h"

// Size of the "Setup" image the driver reads; a longer stored "Setup" is not read.
#define PlatformSetupSize 3382u

// Every field is unsigned, multi-byte fields are little-endian, and nothing lies between
// fields, so the record is its byte layout.
struct __attribute__((packed)) RegulatorySettings {
  UINT8 SplcSelector;   // "SPLC" values are published only when this is 7
  UINT16 SplcValue16;
  UINT32 SplcValue32;
  UINT8 WandData[4];
  UINT8 WrddSelector;   // "WRDD" value is published only when this is 7
  UINT16 WrddValue;
  UINT8 WrdsData[11];
  UINT8 EwrdData[32];
  UINT8 WgdsData[18];
  UINT8 SadsValue;
  UINT8 BrdsData[7];
};
static_assert(sizeof(RegulatorySettings) == 83, "RegulatorySettings is 83 packed bytes");

// Where a stretch of the record comes from in "Setup": Width bytes at SetupOffset become
// the record's bytes from RecordOffset, which are bytes FieldByte onward of the field
// called Name. One row a field, except BrdsData, whose two stretches of "Setup" take a
// row each. FillRegulatorySettings copies the rows in record order; tools that explain a
// publication name the field and Setup bytes of a record byte from the same rows.
struct RegulatorySettingsField {
  const CHAR8* Name;  // the field's name in RegulatorySettings, "SplcSelector"
  UINT8 FieldByte;
  UINT8 RecordOffset;
  UINT16 SetupOffset;
  UINT8 Width;
};

#define RegulatorySettingsFieldCount 12
extern const RegulatorySettingsField RegulatorySettingsFields[RegulatorySettingsFieldCount];

// The selectors' value that lets "SPLC" and "WRDD" carry their values.
#define RegulatorySelectorPublishes 7

// Fills all 83 bytes of Settings. With a PlatformSetupData image (PlatformSetupSize bytes)
// each field is copied verbatim from its Setup offset, zero selectors included; with
// NULL (no readable "Setup") every field takes its built-in default, for example
// SplcSelector 7, SplcValue16 2000, SplcValue32 30000, WandData 0x32 in each byte.
// Cannot fail.
void FillRegulatorySettings(RegulatorySettings* Settings, const UINT8* PlatformSetupData);
