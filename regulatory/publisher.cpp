// The driver's main routine: "Setup" to settings record, record to eleven variables, marker.
#include "regulatory/publisher.h"

#include "base/memory.h"
#include "platform/guids.h"
#include "platform/service_tables.h"
#include "regulatory/publish_variable.h"
#include "regulatory/settings.h"

namespace {

void StoreLittleEndian16(UINT8* Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value);
  Bytes[1] = static_cast<UINT8>(Value >> 8);
}

void StoreLittleEndian32(UINT8* Bytes, UINT32 Value) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

// The published data of all nine variables. Every byte that no field fills is 0.
struct RegulatoryVariables {
  UINT8 Splc[9];
  UINT8 Wand[7];
  UINT8 Wrdd[3];
  UINT8 Wrds[12];
  UINT8 Brds[8];
  UINT8 Ewrd[33];
  UINT8 Wgds[19];
  UINT8 Sads[2];
  UINT8 Gpc[13];
};

void LayOutVariables(const RegulatorySettings* Settings, RegulatoryVariables* Variables) {
  ZeroBytes(Variables, sizeof(*Variables));
  // The selectors decide whether their values are published; they are not published.
  if (Settings->SplcSelector == 7) {
    StoreLittleEndian32(&Variables->Splc[1], Settings->SplcValue16);
    StoreLittleEndian32(&Variables->Splc[5], Settings->SplcValue32);
  }
  Variables->Wand[2] = Settings->WandData[0];
  Variables->Wand[3] = Settings->WandData[1];
  Variables->Wand[5] = Settings->WandData[2];
  Variables->Wand[6] = Settings->WandData[3];
  if (Settings->WrddSelector == 7) {
    StoreLittleEndian16(&Variables->Wrdd[1], Settings->WrddValue);
  }
  CopyBytes(&Variables->Wrds[1], Settings->WrdsData, sizeof(Settings->WrdsData));
  CopyBytes(&Variables->Brds[1], Settings->BrdsData, sizeof(Settings->BrdsData));
  CopyBytes(&Variables->Ewrd[1], Settings->EwrdData, sizeof(Settings->EwrdData));
  CopyBytes(&Variables->Wgds[1], Settings->WgdsData, sizeof(Settings->WgdsData));
  Variables->Sads[1] = Settings->SadsValue;
  // "GPC" carries no field: all 13 bytes stay 0.
}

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

EFI_STATUS PublishRegulatoryVariables() {
  RegulatorySettings Settings;
  ReadRegulatorySettings(&Settings);
  RegulatoryVariables Variables;
  LayOutVariables(&Settings, &Variables);

  // The eleven publications in the order they are made; "SADS" and "GPC" go out under
  // both vendor GUIDs with the same data.
  const struct {
    const CHAR16* Name;
    const EFI_GUID* VendorGuid;
    const UINT8* Data;
    UINTN Size;
  } Publications[] = {
      {u"SPLC", &WirelessVendorGuid, Variables.Splc, sizeof(Variables.Splc)},
      {u"WAND", &WirelessVendorGuid, Variables.Wand, sizeof(Variables.Wand)},
      {u"WRDD", &WirelessVendorGuid, Variables.Wrdd, sizeof(Variables.Wrdd)},
      {u"WRDS", &WirelessVendorGuid, Variables.Wrds, sizeof(Variables.Wrds)},
      {u"BRDS", &BluetoothVendorGuid, Variables.Brds, sizeof(Variables.Brds)},
      {u"EWRD", &WirelessVendorGuid, Variables.Ewrd, sizeof(Variables.Ewrd)},
      {u"WGDS", &WirelessVendorGuid, Variables.Wgds, sizeof(Variables.Wgds)},
      {u"SADS", &WirelessVendorGuid, Variables.Sads, sizeof(Variables.Sads)},
      {u"SADS", &BluetoothVendorGuid, Variables.Sads, sizeof(Variables.Sads)},
      {u"GPC", &WirelessVendorGuid, Variables.Gpc, sizeof(Variables.Gpc)},
      {u"GPC", &BluetoothVendorGuid, Variables.Gpc, sizeof(Variables.Gpc)},
  };
  // Each publication runs only when every one before it returned no error; warnings go on.
  for (const auto& Publication : Publications) {
    EFI_STATUS Status = PublishVariable(Publication.Size, Publication.Name, Publication.VendorGuid, Publication.Data);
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
