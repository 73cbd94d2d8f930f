// The variables document and its picture, from the record and layout tables.
#include "tools/regpublish/variables_doc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "platform/guids.h"
#include "tools/regpublish/layout.h"

namespace {

std::string UpperGuid(const EFI_GUID& Guid) {
  std::string Text = GuidText(Guid);
  for (char& Character : Text) Character = static_cast<char>(std::toupper(static_cast<unsigned char>(Character)));
  return Text;
}

// The vendors a variable is published under, in publication order.
std::vector<const EFI_GUID*> VendorsOf(UINT8 Variable) {
  std::vector<const EFI_GUID*> Vendors;
  for (const RegulatoryPublication& Publication : RegulatoryPublications) {
    if (Publication.Variable == Variable) Vendors.push_back(Publication.VendorGuid);
  }
  return Vendors;
}

// The selector field rows, found as the fields some placement is decided by.
bool IsSelector(const RegulatorySettingsField& Field) {
  for (const RegulatoryPlacement& Placement : RegulatoryPlacements) {
    if (Placement.SelectorOffset == Field.RecordOffset) return true;
  }
  return false;
}

// The variables a record field row feeds, as "SPLC bytes 1-2".
std::string FedBy(const RegulatorySettingsField& Field) {
  std::string Text;
  for (UINT8 Variable = 0; Variable < RegulatoryVariableCount; Variable++) {
    for (const LayoutRun& Run : VariableLayout(Variable)) {
      if (Run.Field == &Field) {
        Text += (Text.empty() ? "" : ", ") + std::string("\"") + VariableName(Variable) +
                "\" " + ByteRange("byte", Run.First, Run.Last);
      }
      if (Run.Selector == &Field && Text.find(VariableName(Variable)) == std::string::npos) {
        Text += (Text.empty() ? "" : ", ") + std::string("decides \"") +
                VariableName(Variable) + "\"";
      }
    }
  }
  return Text.empty() ? "nothing" : Text;
}

}  // namespace

std::string VariablesMarkdown() {
  RegulatorySettings Defaults;
  FillRegulatorySettings(&Defaults, nullptr);
  const UINT8* DefaultRecord = reinterpret_cast<const UINT8*>(&Defaults);

  std::string Page;
  Page += "# The published variables, byte by byte\n\n";
  Page += "<!-- Written by build/default/tools/variables-doc from the tables in regulatory/; the test "
          "VariablesDocument.IsCurrent fails when this file and the tables disagree. Regenerate with "
          "`build/default/tools/variables-doc docs`. -->\n\n";
  Page += "The driver reads " + std::to_string(PlatformSetupSize) + " bytes of \"Setup\" (vendor GUID " +
          UpperGuid(PlatformSetupGuid) + "), copies " + std::to_string(sizeof(RegulatorySettings)) +
          " of them into the regulatory settings record, and lays the record out as nine variables, " +
          "published " + std::to_string(RegulatoryPublicationCount) +
          " times: \"SADS\" and \"GPC\" go out under both vendor GUIDs with the same data. Every variable "
          "has the attributes 07 00 00 00 (non-volatile, boot-service access, runtime access); an efivarfs "
          "file of one holds those 4 bytes and then the data.\n\n";
  Page += "| Vendor | GUID |\n|---|---|\n";
  Page += "| Wi-Fi | " + UpperGuid(WirelessVendorGuid) + " |\n";
  Page += "| Bluetooth | " + UpperGuid(BluetoothVendorGuid) + " |\n\n";
  Page += "![Setup offsets, the record and the eleven publications](variables.svg)\n\n";

  Page += "## What the bytes mean\n\n";
  Page += "The driver copies the settings without interpreting them: what each data byte means to the software "
          "that reads the variables (units, ranges) is not fixed by the driver's design, and this page does "
          "not guess it. The design fixes only the layouts below, the defaults, and the rule for the two "
          "selectors: a selector byte of " +
          std::to_string(RegulatorySelectorPublishes) +
          " lets its variable carry the values; any other value makes those bytes 0. The selectors are not "
          "published themselves. No value is checked or limited on the way: a Setup byte reaches its variable "
          "verbatim.\n\n";

  Page += "## The record, from \"Setup\"\n\n";
  Page += "When \"Setup\" cannot be read (missing, longer than " + std::to_string(PlatformSetupSize) +
          " bytes, or any other error), every field takes its default. A shorter \"Setup\" leaves the bytes "
          "beyond it 0. Multi-byte fields are little-endian. Setup bytes that no row names (0x450-0x452 and "
          "0x490-0x491 lie between used bytes) have no effect.\n\n";
  Page += "| Record offset | Width | Field | Setup offset | Default | Feeds |\n|---|---|---|---|---|---|\n";
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    std::string Name = std::string("`") + Field.Name + "`";
    if (FieldWidth(Field) != Field.Width) {
      Name += " " + ByteRange("byte", Field.FieldByte, Field.FieldByte + Field.Width - 1);
    }
    if (IsSelector(Field)) Name += " (selector)";
    Page += "| " + std::to_string(Field.RecordOffset) + " | " + std::to_string(Field.Width) + " | " + Name + " | " +
            SetupRange(Field.SetupOffset, Field.Width) + " | " + SpacedHexOfBytes(DefaultRecord + Field.RecordOffset, Field.Width) + " | " +
            FedBy(Field) + " |\n";
  }
  Page += "\n";

  Page += "## The variables\n\n";
  Page += "Byte 0 of every variable is 0, and so is every byte no row names. \"Constant 0\" bytes are 0 whatever "
          "\"Setup\" holds. The default column is the data published when \"Setup\" cannot be read.\n\n";
  for (UINT8 Variable = 0; Variable < RegulatoryVariableCount; Variable++) {
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Variable];
    std::string Vendors;
    for (const EFI_GUID* Guid : VendorsOf(Variable)) {
      Vendors += (Vendors.empty() ? "" : " and ") + *VendorWords(*Guid);
    }
    std::vector<UINT8> Data(Layout.Size);
    LayOutRegulatoryVariable(&Defaults, Variable, Data.data());
    Page += "### \"" + VariableName(Variable) + "\": " + std::to_string(Layout.Size) + " bytes, " + Vendors + "\n\n";
    std::string Selector;
    for (const LayoutRun& Run : VariableLayout(Variable)) {
      if (Run.Selector != nullptr) Selector = Run.Selector->Name;
    }
    if (!Selector.empty()) {
      Page += "Its field bytes are published only while `" + Selector + "` is " +
              std::to_string(RegulatorySelectorPublishes) + "; otherwise all " + std::to_string(Layout.Size) +
              " bytes are 0.\n\n";
    }
    Page += "| Bytes | Width | Source | Setup offset | Default |\n|---|---|---|---|---|\n";
    for (const LayoutRun& Run : VariableLayout(Variable)) {
      std::string Source = "constant 0";
      std::string Setup = "";
      if (Run.Field != nullptr) {
        Source = "`" + std::string(Run.Field->Name) + "`";
        if (!Run.WholeField) Source += " " + ByteRange("byte", Run.FieldByte, Run.FieldByte + Run.Width() - 1);
        Setup = SetupRange(Run.SetupOffset, Run.Width());
      }
      Page += "| " + (Run.First == Run.Last ? std::to_string(Run.First)
                                            : std::to_string(Run.First) + "-" + std::to_string(Run.Last)) +
              " | " + std::to_string(Run.Width()) + " | " + Source + " | " + Setup + " | " +
              SpacedHexOfBytes(Data.data() + Run.First, Run.Width()) + " |\n";
    }
    Page += "\n";
  }

  Page += "## Reading and checking them\n\n";
  Page += "`regpublish --explain` tells, for one boot, where each published byte came from; `regpublish decode` "
          "names the fields of published variables (efivarfs files, a store folder or U-Boot's ubootefi.var); "
          "`regpublish check --store DIR` compares a store or a copy of /sys/firmware/efi/efivars with what "
          "the driver publishes from its \"Setup\"; `regpublish make-setup FIELD=VALUE... -o FILE` writes a "
          "\"Setup\" with the named fields set.\n";
  return Page;
}

std::string VariablesPicture() {
  // Three columns of boxes: the Setup rows in Setup order, the record rows in record
  // order, the eleven publications; a line from each Setup row to its record row, and
  // from each record row to every publication it feeds (dashed for a selector).
  constexpr int RowHeight = 24;
  constexpr int Gap = 8;
  constexpr int Top = 48;
  constexpr int SetupX = 10, SetupWidth = 190;
  constexpr int RecordX = 300, RecordWidth = 230;
  constexpr int VariableX = 640, VariableWidth = 248;
  const int Rows = static_cast<int>(RegulatorySettingsFieldCount);
  const int Height = Top + std::max<int>(Rows, RegulatoryPublicationCount) * (RowHeight + Gap) + 10;

  // Setup order: rows sorted by Setup offset.
  std::vector<const RegulatorySettingsField*> BySetup;
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) BySetup.push_back(&Field);
  std::stable_sort(BySetup.begin(), BySetup.end(),
                   [](const RegulatorySettingsField* A, const RegulatorySettingsField* B) {
                     return A->SetupOffset < B->SetupOffset;
                   });
  auto RowY = [&](int Index) { return Top + Index * (RowHeight + Gap); };

  std::string Svg;
  Svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"" + std::to_string(Height) +
         "\" viewBox=\"0 0 900 " + std::to_string(Height) +
         "\" font-family=\"monospace\" font-size=\"12\">\n";
  Svg += "<!-- Written by tools/variables-doc from the tables in regulatory/. -->\n";
  Svg += "<rect width=\"900\" height=\"" + std::to_string(Height) + "\" fill=\"#ffffff\"/>\n";
  Svg += "<text x=\"" + std::to_string(SetupX) + "\" y=\"24\" font-weight=\"bold\">\"Setup\" (" +
         std::to_string(PlatformSetupSize) + " bytes)</text>\n";
  Svg += "<text x=\"" + std::to_string(RecordX) + "\" y=\"24\" font-weight=\"bold\">record (" +
         std::to_string(sizeof(RegulatorySettings)) + " bytes)</text>\n";
  Svg += "<text x=\"" + std::to_string(VariableX) + "\" y=\"24\" font-weight=\"bold\">" +
         std::to_string(RegulatoryPublicationCount) + " publications</text>\n";

  std::map<const RegulatorySettingsField*, int> SetupRow;
  for (int Index = 0; Index < Rows; Index++) SetupRow[BySetup[Index]] = Index;

  // Lines first, so the boxes cover their ends.
  for (int Index = 0; Index < Rows; Index++) {
    const RegulatorySettingsField& Field = RegulatorySettingsFields[Index];
    int From = RowY(SetupRow[&Field]) + RowHeight / 2;
    int To = RowY(Index) + RowHeight / 2;
    Svg += "<line x1=\"" + std::to_string(SetupX + SetupWidth) + "\" y1=\"" + std::to_string(From) + "\" x2=\"" +
           std::to_string(RecordX) + "\" y2=\"" + std::to_string(To) + "\" stroke=\"#6b7280\"/>\n";
  }
  for (size_t Publication = 0; Publication < RegulatoryPublicationCount; Publication++) {
    int To = RowY(static_cast<int>(Publication)) + RowHeight / 2;
    std::vector<std::pair<const RegulatorySettingsField*, bool>> Drawn;
    for (const LayoutRun& Run : VariableLayout(RegulatoryPublications[Publication].Variable)) {
      std::vector<std::pair<const RegulatorySettingsField*, bool>> Sources;
      if (Run.Field != nullptr) Sources.push_back({Run.Field, false});
      if (Run.Selector != nullptr) Sources.push_back({Run.Selector, true});
      for (const auto& Source : Sources) {
        if (std::find(Drawn.begin(), Drawn.end(), Source) != Drawn.end()) continue;
        Drawn.push_back(Source);
        int Row = static_cast<int>(Source.first - RegulatorySettingsFields);
        Svg += "<line x1=\"" + std::to_string(RecordX + RecordWidth) + "\" y1=\"" +
               std::to_string(RowY(Row) + RowHeight / 2) + "\" x2=\"" + std::to_string(VariableX) + "\" y2=\"" +
               std::to_string(To) + "\" stroke=\"" + (Source.second ? "#b45309\" stroke-dasharray=\"4 3" : "#2563eb") +
               "\"/>\n";
      }
    }
  }
  auto Box = [&](int X, int Y, int Width, const std::string& Fill, const std::string& Text) {
    Svg += "<rect x=\"" + std::to_string(X) + "\" y=\"" + std::to_string(Y) + "\" width=\"" + std::to_string(Width) +
           "\" height=\"" + std::to_string(RowHeight) + "\" rx=\"3\" fill=\"" + Fill + "\" stroke=\"#374151\"/>\n";
    Svg += "<text x=\"" + std::to_string(X + 6) + "\" y=\"" + std::to_string(Y + 16) + "\">" + Text + "</text>\n";
  };
  for (int Index = 0; Index < Rows; Index++) {
    const RegulatorySettingsField& Field = *BySetup[Index];
    Box(SetupX, RowY(Index), SetupWidth, "#f3f4f6", SetupRange(Field.SetupOffset, Field.Width) + " (" + std::to_string(Field.Width) + ")");
  }
  for (int Index = 0; Index < Rows; Index++) {
    const RegulatorySettingsField& Field = RegulatorySettingsFields[Index];
    std::string Label = std::to_string(Field.RecordOffset) + ": " + Field.Name;
    if (FieldWidth(Field) != Field.Width) Label += "[" + std::to_string(Field.FieldByte) + "]";
    Label += " (" + std::to_string(Field.Width) + ")";
    Box(RecordX, RowY(Index), RecordWidth, IsSelector(Field) ? "#fef3c7" : "#dbeafe", Label);
  }
  for (size_t Publication = 0; Publication < RegulatoryPublicationCount; Publication++) {
    const RegulatoryPublication& Entry = RegulatoryPublications[Publication];
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Entry.Variable];
    Box(VariableX, RowY(static_cast<int>(Publication)), VariableWidth, "#dcfce7",
        VariableName(Entry.Variable) + " (" + *VendorWords(*Entry.VendorGuid) + ", " + std::to_string(Layout.Size) + " bytes)");
  }
  Svg += "</svg>\n";
  return Svg;
}
