// The driver's main routine: "Setup" to settings record, record to eleven variables, marker.
#include "regulatory/publisher.h"

#include "base/memory.h"
#include "platform/guids.h"
#include "platform/service_tables.h"
#include "regulatory/publish_variable.h"
#include "regulatory/settings.h"

#define RECORD_OFFSET(Field) static_cast<UINT8>(__builtin_offsetof(RegulatorySettings, Field))

constexpr RegulatoryVariableLayout RegulatoryVariableLayouts[RegulatoryVariableCount] = {
    {u"SPLC", 9}, {u"WAND", 7}, {u"WRDD", 3}, {u"WRDS", 12}, {u"BRDS", 8},
    {u"EWRD", 33}, {u"WGDS", 19}, {u"SADS", 2}, {u"GPC", 13},
};

// Byte 0 of every variable is 0; "GPC" carries no field, so all 13 of its bytes are 0.
// The selectors only decide; they are not published themselves.
constexpr RegulatoryPlacement RegulatoryPlacements[RegulatoryPlacementCount] = {
    // SplcValue16 widened to 32 bits: its two bytes, then two zero bytes.
    {SplcVariable, 1, RECORD_OFFSET(SplcValue16), 2, RECORD_OFFSET(SplcSelector)},
    {SplcVariable, 5, RECORD_OFFSET(SplcValue32), 4, RECORD_OFFSET(SplcSelector)},
    // "WAND" bytes 1 and 4 stay 0 whatever the settings.
    {WandVariable, 2, RECORD_OFFSET(WandData), 2, RegulatoryNoSelector},
    {WandVariable, 5, RECORD_OFFSET(WandData) + 2, 2, RegulatoryNoSelector},
    {WrddVariable, 1, RECORD_OFFSET(WrddValue), 2, RECORD_OFFSET(WrddSelector)},
    {WrdsVariable, 1, RECORD_OFFSET(WrdsData), 11, RegulatoryNoSelector},
    {BrdsVariable, 1, RECORD_OFFSET(BrdsData), 7, RegulatoryNoSelector},
    {EwrdVariable, 1, RECORD_OFFSET(EwrdData), 32, RegulatoryNoSelector},
    {WgdsVariable, 1, RECORD_OFFSET(WgdsData), 18, RegulatoryNoSelector},
    {SadsVariable, 1, RECORD_OFFSET(SadsValue), 1, RegulatoryNoSelector},
};

constexpr RegulatoryPublication RegulatoryPublications[RegulatoryPublicationCount] = {
    {SplcVariable, &WirelessVendorGuid}, {WandVariable, &WirelessVendorGuid},
    {WrddVariable, &WirelessVendorGuid}, {WrdsVariable, &WirelessVendorGuid},
    {BrdsVariable, &BluetoothVendorGuid}, {EwrdVariable, &WirelessVendorGuid},
    {WgdsVariable, &WirelessVendorGuid}, {SadsVariable, &WirelessVendorGuid},
    {SadsVariable, &BluetoothVendorGuid}, {GpcVariable, &WirelessVendorGuid},
    {GpcVariable, &BluetoothVendorGuid},
};

namespace {

// Every placement lies inside its variable (never on byte 0) and inside the record, no
// two fill the same data byte, and a selector is a record byte.
constexpr bool PlacementsAreSound() {
  bool Filled[RegulatoryVariableCount][RegulatoryLargestVariable] = {};
  for (const RegulatoryVariableLayout& Layout : RegulatoryVariableLayouts) {
    if (Layout.Size > RegulatoryLargestVariable) {
      return false;
    }
  }
  for (const RegulatoryPlacement& Placement : RegulatoryPlacements) {
    if (Placement.Variable >= RegulatoryVariableCount ||
        Placement.DataOffset + Placement.Width > RegulatoryVariableLayouts[Placement.Variable].Size ||
        Placement.DataOffset == 0 || Placement.RecordOffset + Placement.Width > sizeof(RegulatorySettings) ||
        (Placement.SelectorOffset != RegulatoryNoSelector && Placement.SelectorOffset >= sizeof(RegulatorySettings))) {
      return false;
    }
    for (UINTN Index = 0; Index < Placement.Width; Index++) {
      if (Filled[Placement.Variable][Placement.DataOffset + Index]) {
        return false;
      }
      Filled[Placement.Variable][Placement.DataOffset + Index] = true;
    }
  }
  return true;
}
static_assert(PlacementsAreSound(), "placements stay inside their variable and the record, once each");

// Reads "Setup" and fills the record from it, or with the defaults when the read fails
// (missing, longer than the image, or any other error). Never fails.
void ReadRegulatorySettings(RegulatorySettings* Settings) {
  UINT8 PlatformSetupData[PlatformSetupSize];
  ZeroBytes(PlatformSetupData, sizeof(PlatformSetupData));
  UINTN SetupSize = sizeof(PlatformSetupData);
  EFI_STATUS Status = RuntimeServicesTable->GetVariable(u"Setup", &PlatformSetupGuid, NULL, &SetupSize,
                                                        PlatformSetupData);
  // A shorter "Setup" leaves the rest of the image zero, so the size read is not needed.
  FillRegulatorySettings(Settings, EFI_ERROR(Status) ? NULL : PlatformSetupData);
}

}  // namespace

void LayOutRegulatoryVariable(const RegulatorySettings* Settings, UINTN Variable, UINT8* Data) {
  ZeroBytes(Data, RegulatoryVariableLayouts[Variable].Size);
  const UINT8* Record = reinterpret_cast<const UINT8*>(Settings);
  for (const RegulatoryPlacement& Placement : RegulatoryPlacements) {
    if (Placement.Variable != Variable || (Placement.SelectorOffset != RegulatoryNoSelector &&
                                           Record[Placement.SelectorOffset] != RegulatorySelectorPublishes)) {
      continue;
    }
    CopyBytes(Data + Placement.DataOffset, Record + Placement.RecordOffset, Placement.Width);
  }
}

EFI_STATUS PublishRegulatoryVariables() {
  RegulatorySettings Settings;
  ReadRegulatorySettings(&Settings);

  // Each publication runs only when every one before it returned no error; warnings go on.
  for (const RegulatoryPublication& Publication : RegulatoryPublications) {
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Publication.Variable];
    UINT8 Data[RegulatoryLargestVariable];
    LayOutRegulatoryVariable(&Settings, Publication.Variable, Data);
    EFI_STATUS Status = PublishVariable(Layout.Size, Layout.Name, Publication.VendorGuid, Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // A NULL handle makes the firmware create a new one; the handle is not kept.
  EFI_HANDLE MarkerHandle = NULL;
  return BootServicesTable->InstallMultipleProtocolInterfaces(&MarkerHandle, &RegulatoryPublishedGuid,
                                                              static_cast<void*>(NULL),
                                                              static_cast<const EFI_GUID*>(NULL));
}
