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

// Fills all 83 bytes of Settings. With a PlatformSetupData image (PlatformSetupSize bytes)
// each field is copied verbatim from its Setup offset, zero selectors included; with
// NULL (no readable "Setup") every field takes its built-in default, for example
// SplcSelector 7, SplcValue16 2000, SplcValue32 30000, WandData 0x32 in each byte.
// Cannot fail.
void FillRegulatorySettings(RegulatorySettings* Settings, const UINT8* PlatformSetupData);
