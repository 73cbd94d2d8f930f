// The browser module's whole-path converter (web/module/path_conversion.cpp), run on the
// host against the linked-in library: the same texts, bytes and errors as the host
// tools' converter for every vector made into a path and for malformed paths and
// texts, the same node breakdown as the tools' listing, and with each allocation failing
// in turn an error and no pool left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pathtext/path_nodes.h"
#include "host/pathtext/path_text.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/node_vectors.h"
#include "tests/support/text_util.h"
#include "web/module/path_conversion.h"

namespace {

const std::string EndOfPath = "7FFF0400";

struct Outcome {
  bool Ok = false;
  std::string Text;   // path to text: the text
  std::string Bytes;  // text to path: the bytes in hexadecimal
  std::string Error;
};

// Converts with the module and releases the result, checking it holds what it says.
Outcome ModuleText(const std::vector<uint8_t>& Bytes, bool DisplayOnly, bool AllowShortcuts,
                   std::vector<NodeRow>* Rows = nullptr, std::vector<std::string>* RowTexts = nullptr) {
  GuardedBytes Guarded(Bytes);
  ConversionResult Result;
  ConvertPathToText(Guarded.Data(), Bytes.size(), DisplayOnly, AllowShortcuts, &Result);
  Outcome Out;
  Out.Ok = Result.Ok == 1;
  if (Result.Text != nullptr) Out.Text = Narrow(std::u16string(Result.Text, Result.TextLength));
  if (Result.Error != nullptr) Out.Error.assign(Result.Error, Result.ErrorLength);
  for (UINT64 Index = 0; Index < Result.NodeCount; Index++) {
    if (Rows != nullptr) Rows->push_back(Result.Nodes[Index]);
    if (RowTexts != nullptr) {
      const NodeRow& Row = Result.Nodes[Index];
      RowTexts->push_back(Row.Text != nullptr ? Narrow(std::u16string(Row.Text, Row.TextLength)) : "");
    }
  }
  ReleaseConversion(&Result);
  return Out;
}

Outcome ModuleBytes(const std::u16string& Text) {
  ConversionResult Result;
  ConvertTextToPath(Text.data(), Text.size(), &Result);
  Outcome Out;
  Out.Ok = Result.Ok == 1;
  if (Out.Ok) Out.Bytes = HexFromBytes(Result.Bytes, Result.BytesLength);
  if (Result.Error != nullptr) Out.Error.assign(Result.Error, Result.ErrorLength);
  ReleaseConversion(&Result);
  return Out;
}

Outcome HostText(const std::vector<uint8_t>& Bytes, bool DisplayOnly, bool AllowShortcuts) {
  PathListToTextResult Result =
      DevicePathListToText(LinkedPathTextTables(), Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
  Outcome Out;
  Out.Ok = Result.Ok;
  for (size_t Index = 0; Index < Result.Texts.size(); Index++) {
    Out.Text += (Index != 0 ? "\n" : "") + Narrow(Result.Texts[Index]);
  }
  Out.Error = Result.Error;
  return Out;
}

Outcome HostBytes(const std::u16string& Text) {
  TextToPathResult Result = TextToDevicePath(LinkedPathTextTables(), Text);
  Outcome Out;
  Out.Ok = Result.Ok;
  if (Out.Ok) Out.Bytes = HexFromBytes(Result.Path);
  Out.Error = Result.Error;
  return Out;
}

// Every formatted vector's node as a path of its own, then paths of more than one node,
// lists of two paths, and malformed ones.
std::vector<std::vector<uint8_t>> Paths() {
  std::vector<std::vector<uint8_t>> Built;
  for (const NodeVector& Vector : ReadNodeVectors(NodeVectorDirectory())) {
    if (VectorFormats(Vector)) Built.push_back(BytesFromHex(HexFromBytes(*Vector.Node) + EndOfPath));
  }
  for (const char* Hex : {
           "02010C00D041030A0000000001010600021F7FFF0400",                  // two nodes
           "02010C00D041030A000000007F01040001010600021F7FFF0400",          // two instances
           "01010600021F7FFF040001010600031F7FFF0400",                      // a list of two paths
           "",                                                              // nothing at all
           "0101",                                                          // a header cut short
           "01010300021F7FFF0400",                                          // Length below 4
           "01010800021F",                                                  // Length past the end
           "01010600021F",                                                  // no end node
           "01010600021F7FFF04000101",                                      // a second path cut short
       }) {
    Built.push_back(BytesFromHex(Hex));
  }
  return Built;
}

std::vector<std::u16string> Texts() {
  std::vector<std::u16string> Built;
  for (const NodeVector& Vector : ReadNodeVectors(NodeVectorDirectory())) {
    if (VectorParses(Vector)) Built.push_back(Wide(Vector.Text));
  }
  for (const char* Text : {
           "", "/", "PciRoot(0x0)/Pci(0x1F,0x2)", "/PciRoot(0x0),Pci(0x1F,0x2)", "pci(1,2)", "\\EFI\\BOOT\\BOOTX64.EFI",
           "PciRoot(0x0)/Foo(3)", "PciRoot(0x0)//Pci(1,2)", "PciRoot(0x0)/Pci(1,2", "Pci(1,2))", "Pci(1,2)x",
           "PciRoot(0x0)/Pci(1,2),", "Dns()",
       }) {
    Built.push_back(Wide(Text));
  }
  Built.push_back(std::u16string(40000, u'a'));  // a file path too long for one node
  return Built;
}

class ModulePathConversion : public FirmwareTest {};

TEST_F(ModulePathConversion, PathsPrintAsTheToolsPrintThem) {
  for (const std::vector<uint8_t>& Path : Paths()) {
    for (int Flags = 0; Flags < 4; Flags++) {
      SCOPED_TRACE(HexFromBytes(Path) + " flags " + std::to_string(Flags));
      Outcome Host = HostText(Path, Flags & 1, Flags & 2);
      Outcome Module = ModuleText(Path, Flags & 1, Flags & 2);
      EXPECT_EQ(Module.Ok, Host.Ok);
      EXPECT_EQ(Module.Text, Host.Ok ? Host.Text : "");
      EXPECT_EQ(Module.Error, Host.Error);
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

TEST_F(ModulePathConversion, TextsReadAsTheToolsReadThem) {
  for (const std::u16string& Text : Texts()) {
    SCOPED_TRACE(Narrow(Text.substr(0, 100)));
    Outcome Host = HostBytes(Text);
    Outcome Module = ModuleBytes(Text);
    EXPECT_EQ(Module.Ok, Host.Ok);
    EXPECT_EQ(Module.Bytes, Host.Bytes);
    EXPECT_EQ(Module.Error, Host.Error);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// The reason a row gives, in the words of `devpath text --nodes`.
std::string ReasonOfRow(const NodeRow& Row) {
  GenericFormReason Reason;
  switch (Row.Remark) {
    case NodeNoFormatterForSubtype:
    case NodeNoFormatterForType:
      Reason.Cause = GenericFormCause::NoFormatter;
      Reason.TypeHasRows = Row.Remark == NodeNoFormatterForSubtype;
      break;
    case NodeShorterThanLayout:
      Reason.Cause = GenericFormCause::ShorterThanLayout;
      Reason.LayoutLength = Row.LayoutLength;
      break;
    case NodeUnendedString:
      Reason.Cause = GenericFormCause::UnendedString;
      break;
    case NodeGenericUnexplained:
      Reason.Cause = GenericFormCause::Unexplained;
      break;
    default:
      break;
  }
  return GenericFormReasonText(Reason);
}

// Every node the tools list, in the same order with the same header, text and reason
// for a generic form; the module's rows end with the malformed node the listing stops
// before.
TEST_F(ModulePathConversion, BreakdownListsTheNodesAsTheToolsListThem) {
  for (const std::vector<uint8_t>& Path : Paths()) {
    for (int Flags = 0; Flags < 4; Flags++) {
      SCOPED_TRACE(HexFromBytes(Path) + " flags " + std::to_string(Flags));
      PathNodeListing Listing =
          ListDevicePathNodes(LinkedPathTextTables(), Path.data(), Path.size(), Flags & 1, Flags & 2);
      std::vector<NodeRow> Rows;
      std::vector<std::string> Texts;
      ModuleText(Path, Flags & 1, Flags & 2, &Rows, &Texts);
      // A malformed node gets a row; bytes that end without an end-of-path node have none.
      size_t Malformed = Listing.Malformed && Listing.ErrorOffset < Path.size() ? 1 : 0;
      ASSERT_EQ(Rows.size(), Listing.Nodes.size() + Malformed);
      for (size_t Index = 0; Index < Listing.Nodes.size(); Index++) {
        const ListedNode& Listed = Listing.Nodes[Index];
        EXPECT_EQ(Rows[Index].Offset, Listed.Offset);
        EXPECT_EQ(Rows[Index].Type, Listed.Type);
        EXPECT_EQ(Rows[Index].SubType, Listed.SubType);
        EXPECT_EQ(Rows[Index].Length, Listed.Length);
        EXPECT_EQ(Texts[Index], Narrow(Listed.Text));
        EXPECT_EQ(Rows[Index].Remark == NodeEndOfPath, Listed.EndOfPath);
        EXPECT_EQ(ReasonOfRow(Rows[Index]), GenericFormReasonText(Listed.Generic)) << Texts[Index];
      }
      if (Malformed) {
        EXPECT_EQ(Rows.back().Offset, Listing.ErrorOffset);
        EXPECT_GE(Rows.back().Remark, static_cast<UINT64>(NodeHeaderPastEnd));
      }
    }
  }
}

// The rows name every node the walk reached, with its header and text, and what made
// the walk stop.
TEST_F(ModulePathConversion, BreakdownListsEveryNodeUpToTheBadOne) {
  struct Case {
    const char* Hex;
    std::vector<UINT64> Offsets;
    std::vector<UINT64> Remarks;
    std::vector<std::string> Texts;
  } Cases[] = {
      {"02010C00D041030A000000007F01040001010500027F0305001F0404080041004200030C0400", {0, 12, 16, 21, 26, 34},
       {NodeOwnForm, NodeOwnForm, NodeShorterThanLayout, NodeNoFormatterForSubtype, NodeUnendedString,
        NodeShorterThanLayout},
       {"PciRoot(0x0)", ",", "HardwarePath(0x1,02)", "Path(0x7F,0x3,1F)", "MediaPath(0x4,41004200)", "Msg(0xC)"}},
      {"01010600021F01", {0, 6}, {NodeOwnForm, NodeHeaderPastEnd}, {"Pci(0x1F,0x2)", ""}},
      {"01010600021F01010300", {0, 6}, {NodeOwnForm, NodeLengthBelowHeader}, {"Pci(0x1F,0x2)", ""}},
      {"01010600021F01010800", {0, 6}, {NodeOwnForm, NodeRunsPastEnd}, {"Pci(0x1F,0x2)", ""}},
      {"0901040001010600021F7FFF0400", {0, 4, 10}, {NodeNoFormatterForType, NodeOwnForm, NodeEndOfPath},
       {"Path(0x9,0x1)", "Pci(0x1F,0x2)", ""}},
  };
  for (const Case& Expected : Cases) {
    SCOPED_TRACE(Expected.Hex);
    std::vector<NodeRow> Rows;
    std::vector<std::string> RowTexts;
    ModuleText(BytesFromHex(Expected.Hex), false, false, &Rows, &RowTexts);
    std::vector<UINT64> Offsets, Remarks;
    for (const NodeRow& Row : Rows) {
      Offsets.push_back(Row.Offset);
      Remarks.push_back(Row.Remark);
    }
    EXPECT_EQ(Offsets, Expected.Offsets);
    EXPECT_EQ(Remarks, Expected.Remarks);
    EXPECT_EQ(RowTexts, Expected.Texts);
  }
  std::vector<NodeRow> Rows;
  ModuleText(BytesFromHex("0101050002"), false, false, &Rows);
  ASSERT_GE(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Type, 1u);
  EXPECT_EQ(Rows[0].SubType, 1u);
  EXPECT_EQ(Rows[0].Length, 5u);
  EXPECT_EQ(Rows[0].LayoutLength, 6u);
}

// A formatter cannot report a dropped append; the converter learns of it from the
// buffer's Incomplete mark and refuses the path rather than show a text cut short.
TEST_F(ModulePathConversion, EveryFailedAllocationGivesAnErrorAndLeavesNoPool) {
  for (const char* Hex : {"02010C00D041030A000000007F01040001010600021F7FFF0400",
                          "01010500020404080041004200" "7FFF0400",  // generic forms, found out by probing
                          "04012A0002000000000800000000000000100000000000003C2D1E0F5A4B78698796A5B4C3D2E1F002020404"
                          "100061002E0065006600690000007FFF0400"}) {
    SCOPED_TRACE(Hex);
    std::vector<uint8_t> Path = BytesFromHex(Hex);
    size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
      Outcome Module = ModuleText(Path, false, false);
      if (Failing == 0) {
        ASSERT_TRUE(Module.Ok) << Module.Error;
        return;
      }
      EXPECT_FALSE(Module.Ok) << Module.Text;
      EXPECT_NE(Module.Error.find("out of resources"), std::string::npos) << Module.Error;
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    });
    EXPECT_GT(Allocations, 3u);
  }
  for (const char* Text : {"PciRoot(0x0)/Pci(0x1F,0x2),\\EFI\\BOOT\\BOOTX64.EFI", "Dns(1.2.3.4)"}) {
    SCOPED_TRACE(Text);
    size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
      Outcome Module = ModuleBytes(Wide(Text));
      if (Failing == 0) {
        ASSERT_TRUE(Module.Ok) << Module.Error;
        return;
      }
      EXPECT_FALSE(Module.Ok) << Module.Bytes;
      EXPECT_NE(Module.Error.find("out of resources"), std::string::npos) << Module.Error;
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    });
    EXPECT_GT(Allocations, 1u);
  }
}

}  // namespace
