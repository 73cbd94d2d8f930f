// The driver's publications worked out from the image code's record and layout tables.
#include "tests/firmware/expected_publications.h"

#include "host/common/guid_text.h"
#include "platform/guids.h"
#include "regulatory/publisher.h"
#include "regulatory/settings.h"

// Turns the stored bytes into one settings record, then walks the publication table and lays each
// variable out from that shared record into a buffer sized by its layout. Short input is first
// copied into a zeroed full-size image, so the record is always filled from a complete one.
std::vector<ExpectedPublication> ExpectedPublications(const std::optional<std::vector<uint8_t>>& Setup) {
  RegulatorySettings Record;
  if (Setup && Setup->size() <= PlatformSetupSize) {
    std::vector<uint8_t> Image(PlatformSetupSize, 0);
    std::copy(Setup->begin(), Setup->end(), Image.begin());
    FillRegulatorySettings(&Record, Image.data());
  } else {
    FillRegulatorySettings(&Record, nullptr);
  }
  std::vector<ExpectedPublication> Publications;
  for (const RegulatoryPublication& Publication : RegulatoryPublications) {
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Publication.Variable];
    std::vector<uint8_t> Data(Layout.Size);
    LayOutRegulatoryVariable(&Record, Publication.Variable, Data.data());
    // Each UTF-16 unit is narrowed to one char below, which keeps the name intact only while it is
    // ASCII.
    std::u16string Name(Layout.Name);
    Publications.push_back({std::string(Name.begin(), Name.end()), *Publication.VendorGuid, Data});
  }
  return Publications;
}

std::string PublicationName(const std::string& Name, const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return "\"" + Name + "\" (Wi-Fi)";
  if (SameGuid(Guid, BluetoothVendorGuid)) return "\"" + Name + "\" (Bluetooth)";
  return "\"" + Name + "\" (" + GuidText(Guid) + ")";
}
