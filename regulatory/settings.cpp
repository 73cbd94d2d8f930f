// Building the regulatory settings record from the "Setup" image or from the defaults.
#include "regulatory/settings.h"

#include "base/memory.h"

namespace {

// Where each stretch of the record comes from in "Setup". The Wi-Fi tables ("WRDS",
// "EWRD", "WGDS") are one unbroken 61-byte run in both places; the Bluetooth tables are
// split across two stretches of "Setup".
struct SetupStretch {
  UINT16 RecordOffset;
  UINT16 SetupOffset;
  UINT16 Width;
};

constexpr SetupStretch SetupStretches[] = {
    {__builtin_offsetof(RegulatorySettings, SplcSelector), 0x442, 1},
    {__builtin_offsetof(RegulatorySettings, SplcValue16), 0x443, 2},
    {__builtin_offsetof(RegulatorySettings, SplcValue32), 0x445, 4},
    {__builtin_offsetof(RegulatorySettings, WandData), 0x449, 4},
    {__builtin_offsetof(RegulatorySettings, WrddSelector), 0x44D, 1},
    {__builtin_offsetof(RegulatorySettings, WrddValue), 0x44E, 2},
    {__builtin_offsetof(RegulatorySettings, WrdsData), 0x453, 11 + 32 + 18},
    {__builtin_offsetof(RegulatorySettings, SadsValue), 0x51B, 1},
    {__builtin_offsetof(RegulatorySettings, BrdsData), 0x492, 5},
    {__builtin_offsetof(RegulatorySettings, BrdsData) + 5, 0x51C, 2},
};

// The stretches cover the record exactly once and stay inside the Setup image.
constexpr bool StretchesCoverRecord() {
  UINTN Covered = 0;
  for (const SetupStretch& Stretch : SetupStretches) {
    if (Stretch.SetupOffset + Stretch.Width > PlatformSetupSize) {
      return false;
    }
    Covered += Stretch.Width;
  }
  return Covered == sizeof(RegulatorySettings);
}
static_assert(StretchesCoverRecord(), "every record byte comes from one Setup byte");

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
  for (const SetupStretch& Stretch : SetupStretches) {
    CopyBytes(Record + Stretch.RecordOffset, PlatformSetupData + Stretch.SetupOffset, Stretch.Width);
  }
}
