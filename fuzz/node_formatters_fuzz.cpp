// Fuzzes every node formatter with nodes of any Length, short ones included: the node
// lives in an allocation of exactly its Length, so reading past it is an overrun.
#include <cstring>

#include "devpath/devpath.h"
#include "fuzz/fuzz_input.h"
#include "host/pathtext/path_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FuzzInput Input(Data, Size);
  uint8_t Flags = Input.Byte();
  uint8_t Selector = Input.Byte();
  uint8_t Type = Input.Byte();
  uint8_t SubType = Input.Byte();
  if (Selector < NodeFormatterCount) {  // most inputs reach a row; the rest any pair
    Type = NodeFormatterTable[Selector].Type;
    SubType = NodeFormatterTable[Selector].SubType;
  }
  if (Flags & 0x80) {
    Firmware.ArmFault(FirmwareFault::Allocation(1 + (Flags & 0x70) / 0x10).MayGoUnfired());
  }
  std::vector<uint8_t> Body = Input.RestAsBytes();
  size_t Length = Body.size() + NodeHeaderLength;
  if (Length > NodeMaximumLength) Length = NodeMaximumLength;
  std::vector<uint8_t> Node(Length);
  Node[0] = Type;
  Node[1] = SubType;
  if (Length > NodeHeaderLength) {
    std::memcpy(Node.data() + NodeHeaderLength, Body.data(), Length - NodeHeaderLength);
  }
  // A Length field below 4 or below the bytes present is legal input too; the node
  // is then cut to what its Length says, never longer than its allocation.
  uint16_t DeclaredLength = static_cast<uint16_t>(Length);
  if ((Flags & 0x0C) == 0x0C && Length > 4) DeclaredLength = static_cast<uint16_t>(Body[0] % 4);
  Node.resize(DeclaredLength < 4 ? 4 : DeclaredLength);
  Node.shrink_to_fit();
  WriteNodeUint16(Node.data(), 2, DeclaredLength);

  PathTextBuffer Buffer = {};
  const EFI_DEVICE_PATH_PROTOCOL* Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.data());
  if (NodeFormatter Formatter = FindNodeFormatter(NodeFormatterTable, Type, SubType)) {
    Formatter(&Buffer, Header, Flags & 1, (Flags >> 1) & 1);
  } else {
    AppendGenericNode(&Buffer, Header);
  }
  if (Buffer.Text != nullptr) {
    if (Buffer.CapacityBytes < 2 * Buffer.TextLength + 2 || Buffer.Text[Buffer.TextLength] != 0) {
      __builtin_trap();  // the text buffer's invariants broke
    }
    Firmware.BootServices()->FreePool(Buffer.Text);
  }
  RequireNoLeak("formatter");
  return 0;
}
