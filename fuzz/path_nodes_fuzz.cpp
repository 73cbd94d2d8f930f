// Fuzzes the node-by-node listing of a path list over the linked tables: the bytes come
// from the input in an allocation of exactly their size, both flags from the input. The
// listing must agree with the whole-path conversion (the same error, or the same texts),
// step from node to node by Length, and say why each generic node is generic.
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/pathtext/path_nodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  bool DisplayOnly = Mode & 1;
  bool AllowShortcuts = Mode & 2;
  const std::vector<uint8_t> Bytes = Input.RestAsBytes();

  PathTextTables Tables = LinkedPathTextTables();
  PathNodeListing Listing = ListDevicePathNodes(Tables, Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
  RequireNoLeak("ListDevicePathNodes");
  PathListToTextResult Whole = DevicePathListToText(Tables, Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
  RequireNoLeak("DevicePathListToText");
  if (Listing.Malformed == Whole.Ok || (Listing.Malformed && Listing.Error != Whole.Error)) {
    Finding("ListDevicePathNodes and DevicePathListToText disagree: \"" + Listing.Error + "\" and \"" + Whole.Error +
            "\"");
  }
  if (Listing.Malformed) RequireOneLine(Listing.Error, "ListDevicePathNodes");
  size_t Offset = 0;
  size_t Paths = 0;
  for (const ListedNode& Node : Listing.Nodes) {
    if (Node.Offset != Offset || Node.Length < 4 || Node.Length > Bytes.size() - Offset) {
      Finding("ListDevicePathNodes: node at " + std::to_string(Node.Offset) + " does not follow the one before");
    }
    if (Node.Generic.Cause == GenericFormCause::ShorterThanLayout && Node.Generic.LayoutLength <= Node.Length) {
      Finding("ListDevicePathNodes: a layout no longer than the node is called longer");
    }
    Paths += Node.EndOfPath;
    Offset += Node.Length;
  }
  if (!Listing.Malformed && (Offset != Bytes.size() || Paths != Whole.Texts.size())) {
    Finding("ListDevicePathNodes: the nodes do not cover the bytes path by path");
  }
  return 0;
}
