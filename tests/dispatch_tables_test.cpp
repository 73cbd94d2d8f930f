// The three dispatch tables as a library user sees them, on every backend: their rows
// in their fixed order, their all-zero end rows, and each parser name reaching a parser
// of its own node kind.
#include <gtest/gtest.h>

#include <string>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

// Compares the library's formatter, parser and generic name tables, row by row, with copies
// written out here. The order is checked as well as the content, because rows are matched by
// index. For parsers the test goes further: it runs the text "Name(parameters)" through
// ParseNodeText and reads the type and subtype from the node that comes back. The tests take their
// tables from Backend(), so the same expectations hold for whichever backend a test instance runs
// on. A row added, removed or moved in the library has to be changed here at the same index.
struct FormatterKey {
  uint8_t Type;
  uint8_t SubType;
};

// The 49 formatter rows in table order.
const FormatterKey FormatterRows[] = {
    {1, 1},  {1, 2},  {1, 3},  {1, 4},  {1, 5},  {1, 6},  {2, 1},    {2, 2},  {2, 3},  {3, 1},
    {3, 2},  {3, 3},  {3, 21}, {3, 22}, {3, 23}, {3, 25}, {3, 26},   {3, 29}, {3, 4},  {3, 5},
    {3, 16}, {3, 17}, {3, 15}, {3, 18}, {3, 6},  {3, 11}, {3, 12},   {3, 13}, {3, 9},  {3, 14},
    {3, 10}, {3, 19}, {3, 20}, {3, 31}, {3, 24}, {3, 27}, {3, 28},   {3, 30}, {4, 1},  {4, 2},
    {4, 3},  {4, 5},  {4, 4},  {4, 7},  {4, 6},  {4, 8},  {4, 9},    {5, 1},  {0x7F, 1},
};

struct ParserRow {
  const char* Name;
  const char* Text;  // parameters that give a node of the kind
  uint8_t Type;
  uint8_t SubType;
};

// The 86 parser rows in table order, each with the type and subtype of the node its
// parser builds. The generic names build subtype 0 from empty text; "Path" type 0.
const ParserRow ParserRows[] = {
    {"Path", "", 0, 0},
    {"HardwarePath", "", 1, 0},
    {"Pci", "", 1, 1},
    {"PcCard", "", 1, 2},
    {"MemoryMapped", "", 1, 3},
    {"VenHw", "", 1, 4},
    {"Ctrl", "", 1, 5},
    {"BMC", "", 1, 6},
    {"AcpiPath", "", 2, 0},
    {"Acpi", "", 2, 1},
    {"PciRoot", "", 2, 1},
    {"PcieRoot", "", 2, 1},
    {"Floppy", "", 2, 1},
    {"Keyboard", "", 2, 1},
    {"Serial", "", 2, 1},
    {"ParallelPort", "", 2, 1},
    {"AcpiEx", "", 2, 2},
    {"AcpiExp", "", 2, 2},
    {"AcpiAdr", "", 2, 3},
    {"Msg", "", 3, 0},
    {"Ata", "", 3, 1},
    {"Scsi", "", 3, 2},
    {"Fibre", "", 3, 3},
    {"FibreEx", "", 3, 21},
    {"I1394", "", 3, 4},
    {"USB", "", 3, 5},
    {"I2O", "", 3, 6},
    {"Infiniband", "", 3, 9},
    {"VenMsg", "", 3, 10},
    {"VenPcAnsi", "", 3, 10},
    {"VenVt100", "", 3, 10},
    {"VenVt100Plus", "", 3, 10},
    {"VenUtf8", "", 3, 10},
    {"UartFlowCtrl", "", 3, 10},
    {"SAS", "", 3, 10},
    {"SasEx", "", 3, 22},
    {"NVMe", "", 3, 23},
    {"UFS", "", 3, 25},
    {"SD", "", 3, 26},
    {"eMMC", "", 3, 29},
    {"DebugPort", "", 3, 10},
    {"MAC", "", 3, 11},
    {"IPv4", "", 3, 12},
    {"IPv6", "", 3, 13},
    {"Uart", "", 3, 14},
    {"UsbClass", "", 3, 15},
    {"UsbAudio", "", 3, 15},
    {"UsbCDCControl", "", 3, 15},
    {"UsbHID", "", 3, 15},
    {"UsbImage", "", 3, 15},
    {"UsbPrinter", "", 3, 15},
    {"UsbMassStorage", "", 3, 15},
    {"UsbHub", "", 3, 15},
    {"UsbCDCData", "", 3, 15},
    {"UsbSmartCard", "", 3, 15},
    {"UsbVideo", "", 3, 15},
    {"UsbDiagnostic", "", 3, 15},
    {"UsbWireless", "", 3, 15},
    {"UsbDeviceFirmwareUpdate", "", 3, 15},
    {"UsbIrdaBridge", "", 3, 15},
    {"UsbTestAndMeasurement", "", 3, 15},
    {"UsbWwid", "", 3, 16},
    {"Unit", "", 3, 17},
    {"iSCSI", "", 3, 19},
    {"Vlan", "", 3, 20},
    {"Dns", "1.2.3.4", 3, 31},  // the one parser that refuses a text without parameters
    {"Uri", "", 3, 24},
    {"Bluetooth", "", 3, 27},
    {"Wi-Fi", "", 3, 28},
    {"BluetoothLE", "", 3, 30},
    {"MediaPath", "", 4, 0},
    {"HD", "", 4, 1},
    {"CDROM", "", 4, 2},
    {"VenMedia", "", 4, 3},
    {"Media", "", 4, 5},
    {"Fv", "", 4, 7},
    {"FvFile", "", 4, 6},
    {"Offset", "", 4, 8},
    {"RamDisk", "", 4, 9},
    {"VirtualDisk", "", 4, 9},
    {"VirtualCD", "", 4, 9},
    {"PersistentVirtualDisk", "", 4, 9},
    {"PersistentVirtualCD", "", 4, 9},
    {"BbsPath", "", 5, 0},
    {"BBS", "", 5, 1},
    {"Sata", "", 3, 18},
};

// The arrays take their size from their initialisers while the loops run to the library's counts,
// so these checks stop the build when the two drift apart, before a loop could index past an
// array.
static_assert(sizeof(FormatterRows) / sizeof(FormatterRows[0]) == NodeFormatterCount);
static_assert(sizeof(ParserRows) / sizeof(ParserRows[0]) == NodeParserCount);

class DispatchTables : public BackendTest {};

TEST_P(DispatchTables, FormatterRowsInTableOrder) {
  const NodeFormatterRow* Rows = Backend().Formatters;
  for (size_t Index = 0; Index < NodeFormatterCount; Index++) {
    // The trace counts rows from 1, so "formatter row 31" is index 30 in the arrays.
    SCOPED_TRACE("formatter row " + std::to_string(Index + 1));
    EXPECT_EQ(Rows[Index].Type, FormatterRows[Index].Type);
    EXPECT_EQ(Rows[Index].SubType, FormatterRows[Index].SubType);
    EXPECT_NE(Rows[Index].Formatter, nullptr);
  }
  // The end row sits at index NodeFormatterCount, after the 49 counted rows, so a table has one
  // row more than its count says.
  EXPECT_EQ(Rows[NodeFormatterCount].Type, 0);
  EXPECT_EQ(Rows[NodeFormatterCount].SubType, 0);
  EXPECT_EQ(Rows[NodeFormatterCount].Formatter, nullptr);
  // One routine serves the three vendor rows.
  EXPECT_EQ(Rows[3].Formatter, Rows[30].Formatter);
  // Indexes 3, 30 and 40 are the rows {1, 4}, {3, 10} and {4, 3}: the hardware, messaging and
  // media vendor nodes. Inserting a row before any of them shifts these numbers.
  EXPECT_EQ(Rows[3].Formatter, Rows[40].Formatter);
}

// Each name in its place, and its parser builds a node of its own kind.
TEST_P(DispatchTables, ParserRowsInTableOrder) {
  const NodeParserRow* Rows = Backend().Parsers;
  for (size_t Index = 0; Index < NodeParserCount; Index++) {
    const ParserRow& Expected = ParserRows[Index];
    SCOPED_TRACE("parser row " + std::to_string(Index + 1) + " " + Expected.Name + "(" + Expected.Text + ")");
    // This has to be an assertion that ends the test, since the name is converted on the next
    // line.
    ASSERT_NE(Rows[Index].Name, nullptr);
    EXPECT_EQ(Narrow(Rows[Index].Name), Expected.Name);
    ParseResult Parsed = ParseNodeText(Backend(), std::string(Expected.Name) + "(" + Expected.Text + ")");
    ASSERT_TRUE(Parsed.HasParser);
    // The node is dereferenced below, so a parser that gave none must end the test here.
    ASSERT_TRUE(Parsed.Node.has_value());
    // The first two bytes of a device path node are its type and subtype; "Pci()" must give 1 and
    // 1, and "SAS()" 3 and 10.
    EXPECT_EQ((*Parsed.Node)[0], Expected.Type);
    EXPECT_EQ((*Parsed.Node)[1], Expected.SubType);
    // Checked inside the loop so that a block left allocated is blamed on the row that left it.
    // Parsed is still in scope at this point, so the node it holds must not occupy a firmware
    // block either.
    EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
  }
  EXPECT_EQ(Rows[NodeParserCount].Name, nullptr);
  EXPECT_EQ(Rows[NodeParserCount].Parser, nullptr);
}

TEST_P(DispatchTables, GenericTypeNamesInTableOrder) {
  const GenericTypeNameRow* Rows = Backend().GenericNames;
  const char* const Names[] = {"HardwarePath", "AcpiPath", "Msg", "MediaPath", "BbsPath"};
  for (size_t Index = 0; Index < GenericTypeNameCount; Index++) {
    SCOPED_TRACE("generic name row " + std::to_string(Index + 1));
    // The rows run through types 1 to 5 without a gap, so index 0 is type 1, HardwarePath, and
    // index 4 is type 5, BbsPath.
    EXPECT_EQ(Rows[Index].Type, Index + 1);
    ASSERT_NE(Rows[Index].Name, nullptr);
    EXPECT_EQ(Narrow(Rows[Index].Name), Names[Index]);
  }
  EXPECT_EQ(Rows[GenericTypeNameCount].Type, 0);
  EXPECT_EQ(Rows[GenericTypeNameCount].Name, nullptr);
}

// Tests written with TEST_P do not run until the suite is instantiated; this line supplies the
// backends.
INSTANTIATE_ON_EVERY_BACKEND(DispatchTables);

// The lookup finds each kind by its exact type and subtype, and gives 0 for a pair no
// kind has. (Every kind's length is checked against what its formatter does in
// node_bounds_test.cpp.)
TEST(NodeMinimumLength, ByExactTypeAndSubType) {
  const struct {
    uint8_t Type;
    uint8_t SubType;
    uint16_t Length;
  } Rows[] = {
      {1, 1, 6},       // Pci
      {2, 2, 19},      // AcpiEx: three ids and three empty strings
      {3, 10, 20},     // VenMsg, whatever its GUID
      {3, 16, 10},     // UsbWwid without a serial number
      {4, 4, 4},       // a file path: the header alone
      {5, 1, 9},       // BBS: two words and the description's 0 byte
      {0x7F, 1, 4},    // the end of an instance
      {0x7F, 0xFF, 0},  // the end of the whole path has no formatter
      {3, 7, 0},       // a messaging subtype no kind has
      {1, 0, 0},       {0, 1, 0}, {0xFF, 0xFF, 0},
  };
  for (const auto& Row : Rows) {
    EXPECT_EQ(NodeMinimumLength(Row.Type, Row.SubType), Row.Length)
        << "type " << int(Row.Type) << ", subtype " << int(Row.SubType);
  }
}

}  // namespace
