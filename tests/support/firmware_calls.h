// Expected firmware calls as the simulated firmware's log describes them, and the
// driver's eleven publications with their default bytes, for the driver's tests.
#pragma once
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"

std::string ExpectAllocate(UINTN Size, EFI_STATUS Status = EFI_SUCCESS);
std::string ExpectFree(EFI_STATUS Status = EFI_SUCCESS);
std::string ExpectGet(const std::u16string& Name, const EFI_GUID& Guid, UINTN SizeIn, UINTN SizeOut,
                      EFI_STATUS Status, bool Injected = false);
std::string ExpectSet(const std::u16string& Name, const EFI_GUID& Guid, const std::vector<UINT8>& Data,
                      EFI_STATUS Status = EFI_SUCCESS, bool Injected = false);
std::string ExpectLocateLock(EFI_STATUS Status = EFI_SUCCESS, bool Injected = false);
std::string ExpectLock(const std::u16string& Name, const EFI_GUID& Guid, EFI_STATUS Status = EFI_SUCCESS,
                       bool Injected = false);
std::string ExpectInstallMarker(EFI_STATUS Status = EFI_SUCCESS, bool Injected = false);
// Marks a described call as one whose status came from an armed fault.
std::string Injected(std::string Described);

// One of the eleven variables the driver publishes, in publication order, with the data
// it carries when "Setup" cannot be read.
struct Publication {
  std::u16string Name;
  EFI_GUID Guid;
  std::vector<UINT8> DefaultData;
  std::string Label;  // "SPLC/Wi-Fi", for failure messages
};
const std::vector<Publication>& Publications();

// The calls of one publication on its normal path: the variable's stored state decides
// the read's answer; a write follows when Write is set.
std::vector<std::string> ExpectPublication(const Publication& Variable, const std::vector<UINT8>& Data,
                                           UINTN StoredSizeOut, EFI_STATUS ReadStatus, bool Write);

// The "Setup" read that starts every run, answered with Status (size 3382 in and SizeOut out).
std::string ExpectSetupRead(EFI_STATUS Status, UINTN SizeOut = 3382);

// Stores every publication with its default data and attributes 7 (an earlier boot's state).
void StoreDefaultPublications(SimulatedFirmware& Firmware);

// The error statuses each service may answer with, for the tests that make each call of
// a boot fail in turn with every one of them.
std::vector<EFI_STATUS> ServiceErrors(FirmwareService Service);
