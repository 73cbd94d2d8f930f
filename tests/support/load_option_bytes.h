// The stored bytes of a load option, laid out field by field, for tests and fuzz targets
// that write boot entries or check what a decoder read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 32-bit attributes, the 16-bit length of Paths, Description in UCS-2 and its 0 unit,
// Paths, Optional; little-endian, as the firmware stores a Boot#### variable.
inline std::vector<uint8_t> LoadOptionBytes(uint32_t Attributes, const std::u16string& Description,
                                            const std::vector<uint8_t>& Paths, const std::vector<uint8_t>& Optional) {
  std::vector<uint8_t> Bytes;
  for (int Shift = 0; Shift < 32; Shift += 8) Bytes.push_back(static_cast<uint8_t>(Attributes >> Shift));
  Bytes.push_back(static_cast<uint8_t>(Paths.size()));
  Bytes.push_back(static_cast<uint8_t>(Paths.size() >> 8));
  for (char16_t Unit : Description) {
    Bytes.push_back(static_cast<uint8_t>(Unit));
    Bytes.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  Bytes.push_back(0);
  Bytes.push_back(0);
  Bytes.insert(Bytes.end(), Paths.begin(), Paths.end());
  Bytes.insert(Bytes.end(), Optional.begin(), Optional.end());
  return Bytes;
}
