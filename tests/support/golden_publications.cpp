// The golden publications, literal hex a row.
#include "tests/support/golden_publications.h"

#include <stdexcept>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "platform/guids.h"

namespace {

struct GoldenRow {
  const char* Name;
  const EFI_GUID* Guid;
  const char* Hex;
};

// Built-in defaults: SplcValue16 2000, SplcValue32 30000, WAND 0x32 in each byte,
// WrddValue 0x4150, WGDS six groups FF 00 00, SadsValue 2, every other field 0.
const GoldenRow DefaultRows[] = {
    {"SPLC", &WirelessVendorGuid, "00D0070000 30750000"},
    {"WAND", &WirelessVendorGuid, "0000 3232 00 3232"},
    {"WRDD", &WirelessVendorGuid, "00 5041"},
    {"WRDS", &WirelessVendorGuid, "00 0000000000000000000000"},
    {"BRDS", &BluetoothVendorGuid, "00 0000000000 0000"},
    {"EWRD", &WirelessVendorGuid, "00 0000000000000000000000000000000000000000000000000000000000000000"},
    {"WGDS", &WirelessVendorGuid, "00 FF0000 FF0000 FF0000 FF0000 FF0000 FF0000"},
    {"SADS", &WirelessVendorGuid, "00 02"},
    {"SADS", &BluetoothVendorGuid, "00 02"},
    {"GPC", &WirelessVendorGuid, "00000000000000000000000000"},
    {"GPC", &BluetoothVendorGuid, "00000000000000000000000000"},
};

// PatternedSetup(3382). Setup bytes: 0x443-0x444 D8 DF, 0x445-0x448 E6 ED F4 FB,
// 0x449-0x44C 02 09 10 17, 0x44E-0x44F 25 2C, 0x453-0x45D 48 .. 8E, 0x45E-0x47D 95 .. 6E,
// 0x47E-0x48F 75 .. EC, 0x492-0x496 01 08 0F 16 1D, 0x51B C0, 0x51C-0x51D C7 CE.
const GoldenRow PatternedRows[] = {
    {"SPLC", &WirelessVendorGuid, "00 D8DF 0000 E6EDF4FB"},
    {"WAND", &WirelessVendorGuid, "0000 0209 00 1017"},
    {"WRDD", &WirelessVendorGuid, "00 252C"},
    {"WRDS", &WirelessVendorGuid, "00 484F565D646B727980878E"},
    {"BRDS", &BluetoothVendorGuid, "00 01080F161D C7CE"},
    {"EWRD", &WirelessVendorGuid, "00 959CA3AAB1B8BFC6CDD4DBE2E9F0F7FE050C131A21282F363D444B525960676E"},
    {"WGDS", &WirelessVendorGuid, "00 757C838A91989FA6ADB4BBC2C9D0D7DEE5EC"},
    {"SADS", &WirelessVendorGuid, "00 C0"},
    {"SADS", &BluetoothVendorGuid, "00 C0"},
    {"GPC", &WirelessVendorGuid, "00000000000000000000000000"},
    {"GPC", &BluetoothVendorGuid, "00000000000000000000000000"},
};

// PatternedSetup(1200): as PatternedSetup(3382) up to 0x4AF; SadsValue (0x51B) and
// BRDS bytes 6-7 (0x51C-0x51D) lie beyond the bytes read and are 0.
const GoldenRow Patterned1200Rows[] = {
    {"SPLC", &WirelessVendorGuid, "00 D8DF 0000 E6EDF4FB"},
    {"WAND", &WirelessVendorGuid, "0000 0209 00 1017"},
    {"WRDD", &WirelessVendorGuid, "00 252C"},
    {"WRDS", &WirelessVendorGuid, "00 484F565D646B727980878E"},
    {"BRDS", &BluetoothVendorGuid, "00 01080F161D 0000"},
    {"EWRD", &WirelessVendorGuid, "00 959CA3AAB1B8BFC6CDD4DBE2E9F0F7FE050C131A21282F363D444B525960676E"},
    {"WGDS", &WirelessVendorGuid, "00 757C838A91989FA6ADB4BBC2C9D0D7DEE5EC"},
    {"SADS", &WirelessVendorGuid, "00 00"},
    {"SADS", &BluetoothVendorGuid, "00 00"},
    {"GPC", &WirelessVendorGuid, "00000000000000000000000000"},
    {"GPC", &BluetoothVendorGuid, "00000000000000000000000000"},
};

std::vector<GoldenPublication> FromRows(const GoldenRow (&Rows)[11]) {
  std::vector<GoldenPublication> All;
  for (const GoldenRow& Row : Rows) {
    GoldenPublication Publication{Row.Name, *Row.Guid, {}};
    std::string Error;
    if (!BytesOfHexText(Row.Hex, &Publication.Data, &Error)) {
      throw std::logic_error(std::string("golden row ") + Row.Name + ": " + Error);
    }
    All.push_back(std::move(Publication));
  }
  return All;
}

}  // namespace

std::vector<uint8_t> PatternedSetup(size_t Size) {
  std::vector<uint8_t> Setup(Size);
  for (size_t Index = 0; Index < Size; Index++) Setup[Index] = static_cast<uint8_t>(Index * 7 + 3);
  for (size_t Selector : {size_t{0x442}, size_t{0x44D}}) {
    if (Selector < Size) Setup[Selector] = 7;
  }
  return Setup;
}

const std::vector<GoldenPublication>& GoldenPublications(GoldenSetup Setup) {
  static const std::vector<GoldenPublication> Defaults = FromRows(DefaultRows);
  static const std::vector<GoldenPublication> Patterned = FromRows(PatternedRows);
  static const std::vector<GoldenPublication> Patterned1200 = FromRows(Patterned1200Rows);
  switch (Setup) {
    case GoldenSetup::Defaults: return Defaults;
    case GoldenSetup::Patterned: return Patterned;
    case GoldenSetup::Patterned1200: return Patterned1200;
  }
  throw std::logic_error("unknown golden setup");
}

std::string PublicationName(const std::string& Name, const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return "\"" + Name + "\" (Wi-Fi)";
  if (SameGuid(Guid, BluetoothVendorGuid)) return "\"" + Name + "\" (Bluetooth)";
  return "\"" + Name + "\" (" + GuidText(Guid) + ")";
}
