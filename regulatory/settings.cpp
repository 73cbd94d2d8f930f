// Building the regulatory settings record from the "Setup" image or from the defaults.
#include "regulatory/settings.h"

#include "base/memory.h"

#define FIELD_OFFSET(Field) static_cast<UINT8>(__builtin_offsetof(RegulatorySettings, Field))

constexpr RegulatorySettingsField RegulatorySettingsFields[RegulatorySettingsFieldCount] = {
    {"SplcSelector", 0, FIELD_OFFSET(SplcSelector), 0x442, 1},
    {"SplcValue16", 0, FIELD_OFFSET(SplcValue16), 0x443, 2},
    {"SplcValue32", 0, FIELD_OFFSET(SplcValue32), 0x445, 4},
    {"WandData", 0, FIELD_OFFSET(WandData), 0x449, 4},
    {"WrddSelector", 0, FIELD_OFFSET(WrddSelector), 0x44D, 1},
    {"WrddValue", 0, FIELD_OFFSET(WrddValue), 0x44E, 2},
    // "WRDS", "EWRD" and "WGDS" are one unbroken 61-byte run in both places.
    {"WrdsData", 0, FIELD_OFFSET(WrdsData), 0x453, 11},
    {"EwrdData", 0, FIELD_OFFSET(EwrdData), 0x45E, 32},
    {"WgdsData", 0, FIELD_OFFSET(WgdsData), 0x47E, 18},
    {"SadsValue", 0, FIELD_OFFSET(SadsValue), 0x51B, 1},
    // The Bluetooth table is split across two stretches of "Setup".
    {"BrdsData", 0, FIELD_OFFSET(BrdsData), 0x492, 5},
    {"BrdsData", 5, FIELD_OFFSET(BrdsData) + 5, 0x51C, 2},
};

namespace {

// The rows follow each other in record order, cover the record exactly once, and stay
// inside the Setup image.
constexpr bool FieldsCoverRecord() {
  UINTN Covered = 0;
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    if (Field.RecordOffset != Covered || Field.SetupOffset + Field.Width > PlatformSetupSize) {
      return false;
    }
    Covered += Field.Width;
  }
  return Covered == sizeof(RegulatorySettings);
}
static_assert(FieldsCoverRecord(), "every record byte comes from one Setup byte");

void FillDefaults(RegulatorySettings* Settings) {
  Settings->SplcSelector = 7;
  Settings->SplcValue16 = 2000;
  Settings->SplcValue32 = 30000;
  for (UINTN Index = 0; Index < sizeof(Settings->WandData); Index++) {
    Settings->WandData[Index] = 0x32;
  }
  Settings->WrddSelector = 7;
  Settings->WrddValue = 0x4150;
  ZeroBytes(Settings->WrdsData, sizeof(Settings->WrdsData));
  ZeroBytes(Settings->EwrdData, sizeof(Settings->EwrdData));
  // Six groups of three bytes: 0xFF, 0x00, 0x00.
  for (UINTN Index = 0; Index < sizeof(Settings->WgdsData); Index++) {
    Settings->WgdsData[Index] = Index % 3 == 0 ? 0xFF : 0x00;
  }
  Settings->SadsValue = 2;
  ZeroBytes(Settings->BrdsData, sizeof(Settings->BrdsData));
}

}  // namespace

void FillRegulatorySettings(RegulatorySettings* Settings, const UINT8* PlatformSetupData) {
  if (PlatformSetupData == NULL) {
    FillDefaults(Settings);
    return;
  }
  UINT8* Record = reinterpret_cast<UINT8*>(Settings);
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    CopyBytes(Record + Field.RecordOffset, PlatformSetupData + Field.SetupOffset, Field.Width);
  }
}
