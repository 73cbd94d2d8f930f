// The node layout table (devpath/node_layouts.h): one row per node kind, found by type
// and subtype, and fields that agree with what each kind's formatter reads: every
// field shows in the node's text, a reserved one never does, and the bytes of two
// neighbouring fields move different parameters of the text, so a field boundary one
// byte off is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "devpath/node_layouts.h"
#include "host/pathtext/path_nodes.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/guarded_node.h"
#include "tests/support/text_util.h"

namespace {

std::string KindLabel(const NodeLayout& Layout) {
  char Numbers[16];
  std::snprintf(Numbers, sizeof(Numbers), " (0x%02X/0x%02X)", Layout.Type, Layout.SubType);
  return Layout.KindName + std::string(Numbers);
}

TEST(NodeLayoutTable, HasOneRowForEachKindAndOneForTheEndOfPath) {
  EXPECT_EQ(NodeLayoutCount, NodeFormatterCount + 1);
  for (const NodeKind* Kind : NodeKindTable) {
    size_t Rows = 0;
    for (UINT64 Index = 0; Index < NodeLayoutCount; Index++) {
      if (NodeLayoutTable[Index].Type == Kind->Type && NodeLayoutTable[Index].SubType == Kind->SubType) Rows++;
    }
    EXPECT_EQ(Rows, 1u) << "kind " << int(Kind->Type) << "/" << int(Kind->SubType);
  }
  for (UINT64 Index = 0; Index < NodeLayoutCount; Index++) {
    const NodeLayout& Layout = NodeLayoutTable[Index];
    const bool EndOfPath = Layout.Type == END_DEVICE_PATH_TYPE && Layout.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    EXPECT_TRUE(EndOfPath || NodeMinimumLength(Layout.Type, Layout.SubType) != 0)
        << KindLabel(Layout) << " has no node kind";
  }
}

TEST(NodeLayoutTable, FindsEachRowByTypeAndSubtype) {
  for (UINT64 Index = 0; Index < NodeLayoutCount; Index++) {
    const NodeLayout& Layout = NodeLayoutTable[Index];
    EXPECT_EQ(FindNodeLayout(Layout.Type, Layout.SubType), &Layout) << KindLabel(Layout);
  }
  const std::vector<std::pair<uint8_t, uint8_t>> Unknown = {{3, 0x63}, {0x7F, 0x02}, {0, 0}, {1, 0}, {6, 1}, {0xFF, 0xFF}};
  for (const auto& [Type, SubType] : Unknown) {
    EXPECT_EQ(FindNodeLayout(Type, SubType), nullptr) << int(Type) << "/" << int(SubType);
  }
}

// A few rows written out: a fixed kind, the three shapes of a variable part, the end.
struct WrittenRow {
  uint8_t Type;
  uint8_t SubType;
  std::string KindName;
  std::vector<std::tuple<uint16_t, uint16_t, std::string>> Fields;
};

TEST(NodeLayoutTable, RowsReadAsTheKindsAreLaidOut) {
  const std::vector<WrittenRow> Rows = {
      {3, 18, "SATA", {{4, 2, "HBA port number"}, {6, 2, "port multiplier port number"}, {8, 2, "logical unit number"}}},
      {1, 4, "hardware vendor", {{4, 16, "vendor GUID"}, {20, 0, "vendor data"}}},
      {2, 2, "expanded ACPI", {{4, 4, "HID"}, {8, 4, "UID"}, {12, 4, "CID"}, {16, 0, "HID, UID and CID strings"}}},
      {4, 4, "file path", {{4, 0, "path name"}}},
      {3, 12, "IPv4", {{4, 4, "local IP address"}, {8, 4, "remote IP address"}, {12, 2, "local port"},
                       {14, 2, "remote port"}, {16, 2, "protocol"}, {18, 1, "static address"},
                       {19, 4, "gateway IP address"}, {23, 4, "subnet mask"}}},
      {0x7F, 0x01, "end of this instance", {}},
      {0x7F, 0xFF, "end of path", {}},
  };
  for (const WrittenRow& Row : Rows) {
    const NodeLayout* Layout = FindNodeLayout(Row.Type, Row.SubType);
    ASSERT_NE(Layout, nullptr) << Row.KindName;
    EXPECT_EQ(Layout->KindName, Row.KindName);
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> Fields;
    for (UINT64 Field = 0; Field < Layout->FieldCount; Field++) {
      Fields.emplace_back(Layout->Fields[Field].Offset, Layout->Fields[Field].Width, Layout->Fields[Field].Name);
    }
    EXPECT_EQ(Fields, Row.Fields) << Row.KindName;
  }
}

TEST(NodeFamilyName, NamesEachNodeType) {
  const std::vector<std::pair<uint8_t, std::string>> Names = {
      {1, "hardware"}, {2, "ACPI"},      {3, "messaging"}, {4, "media"},   {5, "BBS"},
      {0x7F, "end"},   {0, "unknown"},   {6, "unknown"},   {0x7E, "unknown"}, {0xFF, "unknown"}};
  for (const auto& [Type, Name] : Names) EXPECT_EQ(NodeFamilyName(Type), Name) << int(Type);
}

// ---- The table against the formatters.

// How a kind's probe node differs from zero bytes at the kind's minimum length, where
// some field shows only beside another's value.
struct ProbeBase {
  uint8_t Type;
  uint8_t SubType;
  size_t Length;  // 0: the end of the fixed fields (at least the kind's minimum length)
  std::vector<std::pair<size_t, uint8_t>> Bytes;  // offset, value
  const char* Why;
};
const std::vector<ProbeBase> ProbeBases = {
    {3, 31, 21, {}, "a DNS node shows its address kind only in how its servers print: one server"},
    {4, 1, 0, {{41, 2}}, "a hard drive node shows its whole signature only for signature type 2 (GUID)"},
};

// Fields whose bytes no formatter shows, though they are not reserved: the probe checks
// that they indeed never change the text, like the reserved ones.
struct UnshownField {
  uint8_t Type;
  uint8_t SubType;
  const char* Field;
  const char* Why;
};
const std::vector<UnshownField> UnshownFields = {
    {3, 12, "local port", "IPv4 text has no ports: the formatter never prints them, the parser never reads them"},
    {3, 12, "remote port", "as the local port"},
    {3, 13, "local port", "IPv6 text has no ports either"},
    {3, 13, "remote port", "as the local port"},
    {4, 1, "partition format", "a hard drive's text follows its signature type; the format byte is not printed"},
};

// Neighbouring fields where one decides how the other prints, so both move the same
// parameter of the text.
struct SharedParameter {
  uint8_t Type;
  uint8_t SubType;
  const char* First;
  const char* Second;
  const char* Why;
};
const std::vector<SharedParameter> SharedParameters = {
    {3, 11, "MAC address", "interface type", "the interface type decides how many address bytes print (6 or 32)"},
};

bool IsUnshown(const NodeLayout& Layout, const NodeField& Field) {
  if (std::string(Field.Name) == "reserved") return true;
  for (const UnshownField& Unshown : UnshownFields) {
    if (Unshown.Type == Layout.Type && Unshown.SubType == Layout.SubType && Field.Name == std::string(Unshown.Field)) {
      return true;
    }
  }
  return false;
}

bool SharesParameter(const NodeLayout& Layout, const NodeField& First, const NodeField& Second) {
  for (const SharedParameter& Shared : SharedParameters) {
    if (Shared.Type == Layout.Type && Shared.SubType == Layout.SubType && First.Name == std::string(Shared.First) &&
        Second.Name == std::string(Shared.Second)) {
      return true;
    }
  }
  return false;
}

// The zero node of the kind, at the end of its fixed fields and at least its minimum
// length, with its probe base applied.
std::vector<uint8_t> BaseNode(const NodeLayout& Layout) {
  size_t Length = NodeMinimumLength(Layout.Type, Layout.SubType);
  for (UINT64 Field = 0; Field < Layout.FieldCount; Field++) {
    Length = std::max<size_t>(Length, Layout.Fields[Field].Offset + Layout.Fields[Field].Width);
  }
  const ProbeBase* Base = nullptr;
  for (const ProbeBase& Candidate : ProbeBases) {
    if (Candidate.Type == Layout.Type && Candidate.SubType == Layout.SubType) Base = &Candidate;
  }
  if (Base != nullptr && Base->Length != 0) Length = Base->Length;
  std::vector<uint8_t> Node(Length, 0);
  Node[0] = Layout.Type;
  Node[1] = Layout.SubType;
  Node[2] = static_cast<uint8_t>(Length);
  Node[3] = static_cast<uint8_t>(Length >> 8);
  if (Base != nullptr) {
    for (const auto& [Offset, Value] : Base->Bytes) Node.at(Offset) = Value;
  }
  return Node;
}

// The parameters of a node text: the name, then what stands between "(", "," and ")".
std::vector<std::string> Parameters(const std::string& Text) {
  std::vector<std::string> Pieces(1);
  for (char Character : Text) {
    if (Character == '(' || Character == ',' || Character == ')') {
      Pieces.emplace_back();
    } else {
      Pieces.back() += Character;
    }
  }
  return Pieces;
}

// The positions of the parameters that differ between two texts, a missing one included.
std::set<size_t> MovedParameters(const std::string& Before, const std::string& After) {
  const std::vector<std::string> First = Parameters(Before);
  const std::vector<std::string> Second = Parameters(After);
  std::set<size_t> Moved;
  for (size_t Index = 0; Index < std::max(First.size(), Second.size()); Index++) {
    if (Index >= First.size() || Index >= Second.size() || First[Index] != Second[Index]) Moved.insert(Index);
  }
  return Moved;
}

// What one field's probes found in one mode (DisplayOnly clear, set).
struct FieldProbe {
  bool Shown[2] = {false, false};
  std::set<size_t> Moved[2];
};

class NodeLayouts : public BackendTest {
 protected:
  PathTextTables Tables() const { return {Backend().Formatters, Backend().Parsers, Backend().GenericNames}; }

  // Text of the node with DisplayOnly as given, which must be the kind's own form.
  std::string OwnFormText(const std::vector<uint8_t>& Node, bool DisplayOnly) {
    GuardedBytes Guarded(Node);
    GenericFormReason Reason = FindGenericFormReason(
        Tables(), reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Guarded.Data()), DisplayOnly, false);
    EXPECT_EQ(Reason.Cause, GenericFormCause::None)
        << HexFromBytes(Node) << (DisplayOnly ? " with DisplayOnly" : "") << ": " << GenericFormReasonText(Reason);
    return FormatGuardedNode(Backend(), Node, DisplayOnly);
  }

  // The field's bytes set to each pattern in turn, and each byte of it alone to a few
  // values; every probe must keep the node in its own form.
  FieldProbe ProbeField(const std::vector<uint8_t>& Base, const NodeField& Field, const std::string Texts[2]) {
    std::vector<std::vector<uint8_t>> Probes;
    for (uint8_t Fill : {0x01, 0x5A, 0xFF}) {
      std::vector<uint8_t> Probe = Base;
      std::fill(Probe.begin() + Field.Offset, Probe.begin() + Field.Offset + Field.Width, Fill);
      Probes.push_back(Probe);
    }
    for (size_t Byte = Field.Offset; Byte < size_t(Field.Offset) + Field.Width; Byte++) {
      for (uint8_t Value : {0x01, 0x5A, 0xFF}) {
        std::vector<uint8_t> Probe = Base;
        std::fill(Probe.begin() + Field.Offset, Probe.begin() + Field.Offset + Field.Width, 0);
        Probe[Byte] = Value;
        Probes.push_back(Probe);
      }
    }
    FieldProbe Found;
    for (const std::vector<uint8_t>& Probe : Probes) {
      if (Probe == Base) continue;
      for (int Mode = 0; Mode < 2; Mode++) {
        SCOPED_TRACE(HexFromBytes(Probe));
        const std::string Text = OwnFormText(Probe, Mode == 1);
        if (Text != Texts[Mode]) {
          Found.Shown[Mode] = true;
          for (size_t Moved : MovedParameters(Texts[Mode], Text)) Found.Moved[Mode].insert(Moved);
        }
      }
    }
    return Found;
  }
};

std::string Positions(const std::set<size_t>& Moved) {
  std::string Text;
  for (size_t Position : Moved) Text += (Text.empty() ? "" : ",") + std::to_string(Position);
  return "{" + Text + "}";
}

TEST_P(NodeLayouts, EveryFieldShowsInItsNodesTextAndNeighboursMoveDifferentParameters) {
  for (UINT64 Index = 0; Index < NodeLayoutCount; Index++) {
    const NodeLayout& Layout = NodeLayoutTable[Index];
    if (Layout.FieldCount == 0 || Layout.Fields[0].Width == 0) continue;  // no fixed field to probe
    SCOPED_TRACE(KindLabel(Layout));
    const std::vector<uint8_t> Base = BaseNode(Layout);
    const std::string Texts[2] = {OwnFormText(Base, false), OwnFormText(Base, true)};
    std::vector<FieldProbe> Probes;
    for (UINT64 FieldIndex = 0; FieldIndex < Layout.FieldCount && Layout.Fields[FieldIndex].Width != 0; FieldIndex++) {
      const NodeField& Field = Layout.Fields[FieldIndex];
      FieldProbe Found = ProbeField(Base, Field, Texts);
      if (IsUnshown(Layout, Field)) {
        EXPECT_FALSE(Found.Shown[0] || Found.Shown[1])
            << "\"" << Field.Name << "\" at " << Field.Offset << " changes the text, but no formatter should show it";
      } else {
        EXPECT_TRUE(Found.Shown[0] || Found.Shown[1])
            << "\"" << Field.Name << "\" at " << Field.Offset << " width " << Field.Width << " never shows in "
            << Texts[0];
      }
      Probes.push_back(Found);
    }
    for (size_t Field = 1; Field < Probes.size(); Field++) {
      const NodeField& First = Layout.Fields[Field - 1];
      const NodeField& Second = Layout.Fields[Field];
      if (SharesParameter(Layout, First, Second)) continue;
      for (int Mode = 0; Mode < 2; Mode++) {
        std::set<size_t> Common;
        for (size_t Position : Probes[Field - 1].Moved[Mode]) {
          if (Probes[Field].Moved[Mode].count(Position) != 0) Common.insert(Position);
        }
        EXPECT_TRUE(Common.empty()) << "\"" << First.Name << "\" moves parameters " << Positions(Probes[Field - 1].Moved[Mode])
                                    << " and \"" << Second.Name << "\" " << Positions(Probes[Field].Moved[Mode])
                                    << (Mode == 1 ? " with DisplayOnly" : "") << " of " << Texts[Mode];
      }
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(NodeLayouts);

}  // namespace
