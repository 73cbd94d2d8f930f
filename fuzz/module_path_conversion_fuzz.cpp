// Fuzzes the browser module's whole-path converter against the host tools' converter:
// the first byte chooses the direction and the flags; path bytes must give the same
// text or error and the same node rows as the tools' listing, path text the same bytes
// or error; the module's result, once released, leaves no pool behind.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/common/hex_text.h"
#include "host/pathtext/path_nodes.h"
#include "host/pathtext/path_text.h"
#include "web/module/path_conversion.h"

namespace {

// Runs the host converter and the tools' listing first and checks the pool after them, so that a
// block counted at the end can only come from the module's conversion.
void ComparePathToText(const std::vector<uint8_t>& Bytes, bool DisplayOnly, bool AllowShortcuts) {
  PathListToTextResult Host =
      DevicePathListToText(LinkedPathTextTables(), Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
  std::u16string HostText;
  // The module gives a whole path list as one text, so the host's texts are joined with a newline
  // between paths: two paths A and B compare as "A\nB", with no newline at the end.
  for (size_t Index = 0; Index < Host.Texts.size(); Index++) HostText += (Index != 0 ? u"\n" : u"") + Host.Texts[Index];
  PathNodeListing Listing = ListDevicePathNodes(LinkedPathTextTables(), Bytes.data(), Bytes.size(), DisplayOnly,
                                                AllowShortcuts);
  RequireNoLeak("the host converter");

  ConversionResult Module;
  ConvertPathToText(Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts, &Module);
  std::u16string ModuleText = Module.Text != nullptr ? std::u16string(Module.Text, Module.TextLength) : u"";
  std::string ModuleError = Module.Error != nullptr ? std::string(Module.Error, Module.ErrorLength) : "";
  // On a refusal the module's text must be empty, whatever paths the host printed before the
  // error.
  if ((Module.Ok == 1) != Host.Ok || ModuleText != (Host.Ok ? HostText : u"") || ModuleError != Host.Error) {
    Finding("path to text differs from the host converter: " + ModuleError + " / " + Host.Error);
  }
  // A malformed node gets a row of its own; bytes that end without an end node do not.
  size_t Extra = Listing.Malformed && Listing.ErrorOffset < Bytes.size() ? 1 : 0;
  // The rows are not compared when the listing's error begins with "out of resources"; rfind from
  // position 0 is a prefix test.
  if (!Listing.Malformed || Listing.Error.rfind("out of resources", 0) != 0) {
    // Two listed nodes and a malformed third make 3 rows. Finding does not return, so past this
    // check each Index below is within the module's rows; the extra row's content is not compared.
    if (Module.NodeCount != Listing.Nodes.size() + Extra) Finding("the node rows differ from the tools' listing");
    for (size_t Index = 0; Index < Listing.Nodes.size(); Index++) {
      const NodeRow& Row = Module.Nodes[Index];
      const ListedNode& Listed = Listing.Nodes[Index];
      std::u16string RowText = Row.Text != nullptr ? std::u16string(Row.Text, Row.TextLength) : u"";
      // LayoutLength counts only for a node shorter than its layout; for other causes this holds
      // trivially.
      bool SameLayout = Listed.Generic.Cause != GenericFormCause::ShorterThanLayout ||
                        (Row.Remark == NodeShorterThanLayout && Row.LayoutLength == Listed.Generic.LayoutLength);
      // An equivalence: the module must remark a node as own form or end of path exactly when the
      // listing gives no generic cause.
      bool SameCause = (Row.Remark == NodeOwnForm || Row.Remark == NodeEndOfPath) ==
                       (Listed.Generic.Cause == GenericFormCause::None);
      if (Row.Offset != Listed.Offset || Row.Length != Listed.Length || RowText != Listed.Text || !SameLayout ||
          !SameCause || (Row.Remark == NodeEndOfPath) != Listed.EndOfPath) {
        Finding("node row " + std::to_string(Index) + " differs from the tools' listing");
      }
    }
  }
  // The rows are read in place, so the release has to follow the last comparison.
  ReleaseConversion(&Module);
  RequireNoLeak("the module converter");
}

void CompareTextToPath(const std::u16string& Text) {
  TextToPathResult Host = TextToDevicePath(LinkedPathTextTables(), Text);
  RequireNoLeak("the host converter");
  ConversionResult Module;
  ConvertTextToPath(Text.data(), Text.size(), &Module);
  std::string ModuleError = Module.Error != nullptr ? std::string(Module.Error, Module.ErrorLength) : "";
  // Bytes is read only on success; a refusal compares as empty hex on both sides.
  std::string ModuleBytes =
      Module.Ok == 1 ? HexOfBytes(std::vector<uint8_t>(Module.Bytes, Module.Bytes + Module.BytesLength)) : "";
  std::string HostBytes = Host.Ok ? HexOfBytes(Host.Path) : "";
  if ((Module.Ok == 1) != Host.Ok || ModuleBytes != HostBytes || ModuleError != Host.Error) {
    Finding("text to path differs from the host converter: " + ModuleError + " / " + Host.Error);
  }
  ReleaseConversion(&Module);
  RequireNoLeak("the module converter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SimulatedFirmware::Instance().Reset();
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  // Bit 2 picks the direction. For text, bit 3 picks two-byte characters; for bytes, bits 0 and 1
  // are the flags. Mode 0x0C is thus wide text, and 0x03 bytes with both flags set.
  if (Mode & 4) {
    std::vector<CHAR16> Text = Input.RestAsText(Mode & 8);
    // RestAsText ends with a NUL even for empty input, so end() - 1 is valid; zeros inside the
    // text stay part of it.
    CompareTextToPath(std::u16string(Text.begin(), Text.end() - 1));
  } else {
    ComparePathToText(Input.RestAsBytes(), Mode & 1, Mode & 2);
  }
  return 0;
}
