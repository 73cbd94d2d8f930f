// Fuzzes whole-path text to device path over the linked tables: any text, with the
// read-back check or without, pool failing at a chosen allocation or not; every node a
// parser handed out is released, and every note is one line.
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/pathtext/path_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  bool Faulted = (Mode & 0x80) != 0;
  if (Faulted) {
    const size_t Failing = 1 + ((Mode >> 1) & 0x1F);
    FirmwareFault Fault = (Mode & 0x40) ? FirmwareFault::EveryAllocationFrom(Failing) : FirmwareFault::Allocation(Failing);
    Firmware.ArmFault(Fault.MayGoUnfired());
  }
  std::vector<CHAR16> Characters = Input.RestAsText(Mode & 1);
  std::u16string Text(Characters.data(), Characters.size() - 1);  // NULs inside included

  PathTextTables Tables = LinkedPathTextTables();
  TextToPathResult Result = TextToDevicePath(Tables, Text, (Mode & 8) != 0);
  RequireNoLeak("TextToDevicePath");
  for (const ReadBackNote& Note : Result.Notes) {
    RequireOneLine(Note.Text, "TextToDevicePath's note");
    if (Note.Text.rfind("note: node " + std::to_string(Note.Node) + " ", 0) != 0 || Note.Position > Text.size()) {
      Finding("TextToDevicePath: a note that does not name its node: " + Note.Text);
    }
  }
  if (Result.Ok != (Result.Status == EFI_SUCCESS)) {
    Finding("TextToDevicePath: Ok and Status disagree");
  }
  if (!Result.Ok) {
    if (Result.Status != EFI_INVALID_PARAMETER && Result.Status != EFI_OUT_OF_RESOURCES) {
      Finding("TextToDevicePath: a status it does not document");
    }
    RequireOneLine(Result.Error, "TextToDevicePath");
    return 0;
  }
  bool EarlyEnd = false;
  if (!IsWholeDevicePath(Result.Path, &EarlyEnd)) {
    Finding("TextToDevicePath: the path it returned is not a whole device path");
  }
  // A path the parsers built is well formed, so with pool to spare it always prints,
  // to its last node unless the text itself wrote an end-of-path node earlier.
  Firmware.DisarmFaults();
  PathToTextResult Back = DevicePathToText(Tables, Result.Path.data(), Result.Path.size(), Mode & 2, Mode & 4);
  RequireNoLeak("DevicePathToText");
  if (!Back.Ok || Back.PathLength > Result.Path.size() || (!EarlyEnd && Back.PathLength != Result.Path.size())) {
    Finding("DevicePathToText refused a path TextToDevicePath built: " + Back.Error);
  }
  return 0;
}
