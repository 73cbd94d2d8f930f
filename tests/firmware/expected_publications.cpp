// The driver's publications worked out by the linked-in image code on the simulated firmware.
#include "tests/firmware/expected_publications.h"

#include <stdexcept>

#include "host/common/guid_text.h"
#include "host/firmware/simulated_firmware.h"
#include "platform/guids.h"
#include "regulatory/publisher.h"

std::vector<ExpectedPublication> ExpectedPublications(const std::optional<std::vector<uint8_t>>& Setup) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  if (Setup) {
    Firmware.PutVariable(u"Setup", PlatformSetupGuid, 7, *Setup);
  }
  EFI_STATUS Status = PublishRegulatoryVariables();
  std::vector<ExpectedPublication> Publications;
  for (const FirmwareCall& Call : Firmware.Calls()) {
    if (Call.Service != FirmwareService::SetVariable) continue;
    Publications.push_back({std::string(Call.Name.begin(), Call.Name.end()), Call.Guids.at(0), Call.Data});
  }
  Firmware.Reset();
  if (Status != EFI_SUCCESS || Publications.size() != 11) {
    throw std::runtime_error("the linked-in publisher did not write eleven variables on the simulated firmware");
  }
  return Publications;
}

std::string PublicationName(const std::string& Name, const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return "\"" + Name + "\" (Wi-Fi)";
  if (SameGuid(Guid, BluetoothVendorGuid)) return "\"" + Name + "\" (Bluetooth)";
  return "\"" + Name + "\" (" + GuidText(Guid) + ")";
}
