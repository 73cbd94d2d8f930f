// Fuzzes every node parser: the first byte picks one of the parser names, the second
// how the rest of the input becomes the parameter text.
#include "devpath/devpath.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FuzzInput Input(Data, Size);
  const NodeParserRow& Row = NodeParserTable[Input.Byte() % NodeParserCount];
  uint8_t Mode = Input.Byte();
  if (Mode & 0x80) {
    // Exercise the exhausted-pool paths too; a parser may allocate less than that.
    Firmware.ArmFault(FirmwareFault::Allocation(1 + (Mode & 0x3)).MayGoUnfired());
  }
  std::vector<CHAR16> Text = Input.RestAsText(Mode & 1);
  EFI_DEVICE_PATH_PROTOCOL* Node = Row.Parser(Text.data());
  if (Node != nullptr) {
    if (NodeLength(Node) < NodeHeaderLength) {
      __builtin_trap();  // a parser returned a node without a whole header
    }
    Firmware.BootServices()->FreePool(Node);
  }
  RequireNoLeak("parser");
  return 0;
}
