// Node bytes placed flush against an inaccessible page (see guarded_node.h).
#include "tests/support/guarded_node.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/guarded_text.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

// Runs one node or one parameter text through a backend's table routine, with the input copied
// flush against a guard page, and builds the generic text of a node from its bytes alone. Both
// runners look the routine up first and throw if there is none, then copy the pool result into a
// standard container before FreePool releases it. A formatter that leaves the text pointer null
// gives an empty string.
std::string FormatGuardedNode(const LibraryBackend& Backend, const std::vector<uint8_t>& Node, bool DisplayOnly,
                              bool AllowShortcuts) {
  if (Node.size() < NodeHeaderLength) {
    throw std::runtime_error("node bytes shorter than a header");
  }
  NodeFormatter Formatter = FindFormatter(Backend, Node[0], Node[1]);
  if (Formatter == nullptr) {
    throw std::runtime_error("no formatter row for the node");
  }
  GuardedNodeBytes Guarded(Node);
  PathTextBuffer Buffer = {};
  Formatter(&Buffer, Guarded.Node(), DisplayOnly, AllowShortcuts);
  std::string Text;
  if (Buffer.Text != nullptr) {
    // Each unit takes two bytes and the NUL two more, so 5 units need 12 bytes. The capacity is
    // tested first so that the terminator is read only inside the claimed buffer.
    bool Sound = Buffer.CapacityBytes >= 2 * Buffer.TextLength + 2 && Buffer.Text[Buffer.TextLength] == 0;
    if (Sound) {
      Text = Narrow(std::u16string(Buffer.Text, Buffer.TextLength));
    }
    // Released before the throw below, so that a broken buffer does not leak; Text already holds
    // its own copy.
    SimulatedFirmware::Instance().BootServices()->FreePool(Buffer.Text);
    if (!Sound) {
      throw std::runtime_error("text buffer invariants broken");
    }
  }
  return Text;
}

std::optional<std::vector<uint8_t>> ParseGuardedText(const LibraryBackend& Backend, const char* Name,
                                                     const std::u16string& Text) {
  NodeParser Parser = FindParser(Backend, Name);
  if (Parser == nullptr) {
    throw std::runtime_error(std::string("no parser called ") + Name);
  }
  GuardedWideText Guarded(Text);
  EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Guarded.Data());
  if (Node == nullptr) return std::nullopt;
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Node);
  std::vector<uint8_t> Result(Bytes, Bytes + NodeLength(Node));
  SimulatedFirmware::Instance().BootServices()->FreePool(Node);
  return Result;
}

// Node must hold at least its type and subtype bytes, since both are read without a size check.
std::string GenericNodeText(const std::vector<uint8_t>& Node) {
  static const char* const Names[] = {nullptr, "HardwarePath", "AcpiPath", "Msg", "MediaPath", "BbsPath"};
  char Number[8];
  std::string Text;
  if (Node[0] >= 1 && Node[0] <= 5) {
    Text = std::string(Names[Node[0]]) + "(";
  } else {
    std::snprintf(Number, sizeof(Number), "0x%X,", Node[0]);
    Text = std::string("Path(") + Number;
  }
  std::snprintf(Number, sizeof(Number), "0x%X", Node[1]);
  Text += Number;
  if (Node.size() > NodeHeaderLength) {
    Text += "," + HexFromBytes(Node.data() + NodeHeaderLength, Node.size() - NodeHeaderLength);
  }
  return Text + ")";
}
