// Fuzzes whole device path to text over the linked tables: the path bytes come from the
// input in an allocation of exactly their size, both flags from the input, and every
// path of the bytes is printed in turn, as a boot entry's path list is.
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/pathtext/path_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  bool DisplayOnly = Mode & 1;
  bool AllowShortcuts = Mode & 2;
  if (Mode & 0x80) {
    const size_t Failing = 1 + ((Mode >> 2) & 0x0F);
    FirmwareFault Fault = (Mode & 0x40) ? FirmwareFault::EveryAllocationFrom(Failing) : FirmwareFault::Allocation(Failing);
    Firmware.ArmFault(Fault.MayGoUnfired());
  }
  const std::vector<uint8_t> Bytes = Input.RestAsBytes();
  const size_t PathBytes = Bytes.size();

  PathTextTables Tables = LinkedPathTextTables();
  size_t Offset = 0;
  do {
    PathToTextResult Result =
        DevicePathToText(Tables, Bytes.data() + Offset, PathBytes - Offset, DisplayOnly, AllowShortcuts);
    RequireNoLeak("DevicePathToText");
    if (!Result.Ok) {
      RequireOneLine(Result.Error, "DevicePathToText");
      break;
    }
    // The path it read ends with the end-of-path node, within the bytes it was given.
    size_t Length = Result.PathLength;
    if (Length < 4 || Length > PathBytes - Offset) {
      Finding("DevicePathToText: PathLength " + std::to_string(Length) + " outside the bytes given");
    }
    size_t Node = Offset;
    bool Ended = false;
    while (!Ended && Node + 4 <= Offset + Length) {
      size_t NodeLength = Bytes[Node + 2] | (Bytes[Node + 3] << 8);
      if (NodeLength < 4) break;
      Ended = Bytes[Node] == 0x7F && Bytes[Node + 1] == 0xFF;
      Node += NodeLength;
    }
    if (!Ended || Node != Offset + Length) {
      Finding("DevicePathToText: PathLength does not end behind the end-of-path node");
    }
    Offset += Length;
  } while (Offset < PathBytes);
  return 0;
}
