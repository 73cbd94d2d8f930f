// USB, USB class, USB WWID and UART cases that do not fit a vector line: serial numbers
// at the 16-bit length limit, the WWID formatter's copy failing, WWID nodes of every
// length against guarded memory, and UART texts that read as zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_node.h"
#include "tests/support/guarded_text.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

// "ABC...ZAB..." of Count characters.
std::string SerialOf(size_t Count) {
  std::string Serial;
  for (size_t Index = 0; Index < Count; Index++) {
    Serial.push_back(static_cast<char>('A' + Index % 26));
  }
  return Serial;
}

// A USB WWID node: interface 3, vendor 1, product 2, then the serial characters as
// stored (no terminator added).
std::vector<uint8_t> WwidNode(const std::u16string& Serial) {
  size_t Length = 10 + 2 * Serial.size();
  std::vector<uint8_t> Node = {3, 16, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8),
                               3, 0, 1, 0, 2, 0};
  for (char16_t Character : Serial) {
    Node.push_back(static_cast<uint8_t>(Character));
    Node.push_back(static_cast<uint8_t>(Character >> 8));
  }
  return Node;
}

class UsbUartNodes : public BackendTest {};

// 10 + 2m must fit 65535: serial numbers of up to 32762 characters (after their quotes
// are dropped) give a node, longer ones give NULL without allocating anything.
TEST_P(UsbUartNodes, WwidSerialNumberLengthLimit) {
  struct Case {
    size_t SerialLength;
    bool Quoted;
    bool GivesNode;
  };
  const Case Cases[] = {
      {0, false, true},      {1, false, true},      {32761, false, true},  {32762, false, true},
      {32763, false, false}, {32764, false, false}, {32762, true, true},   {32763, true, false},
      {32761, true, true},   {100000, false, false}, {1000001, true, false},
  };
  NodeParser Parser = FindParser(Backend(), "UsbWwid");
  ASSERT_NE(Parser, nullptr);
  for (const Case& Row : Cases) {
    SCOPED_TRACE("serial of " + std::to_string(Row.SerialLength) + " characters" + (Row.Quoted ? ", quoted" : ""));
    std::string Serial = SerialOf(Row.SerialLength);
    std::string Text = "0x1,0x2,0x3," + (Row.Quoted ? "\"" + Serial + "\"" : Serial);
    GuardedWideText Guarded(Wide(Text));
    PrepareBackend(Backend());
    EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Guarded.Data());
    if (!Row.GivesNode) {
      EXPECT_EQ(Node, nullptr);
      EXPECT_EQ(Firmware().AllocationCount(), 0u);
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
      continue;
    }
    ASSERT_NE(Node, nullptr);
    ASSERT_EQ(NodeLength(Node), 10 + 2 * Row.SerialLength);
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Node);
    EXPECT_EQ(HexFromBytes(Bytes, 2), "0310");
    // Interface 3, vendor 1, product 2: the text order differs from the field order.
    EXPECT_EQ(HexFromBytes(Bytes + 4, 6), "030001000200");
    std::u16string Stored;
    for (size_t Index = 0; Index < Row.SerialLength; Index++) {
      Stored.push_back(static_cast<char16_t>(ReadNodeUint16(Node, 10 + 2 * Index)));
    }
    EXPECT_EQ(Stored, Wide(Serial));
    Firmware().BootServices()->FreePool(Node);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// The longest node prints its whole serial number, from a copy (it is unterminated) that
// is released again.
TEST_P(UsbUartNodes, LongestWwidSerialNumberPrintsWhole) {
  std::string Serial = SerialOf(32762);
  std::string Text = FormatGuardedNode(Backend(), WwidNode(Wide(Serial)), false);
  EXPECT_EQ(Text, "UsbWwid(0x1,0x2,0x3,\"" + Serial + "\")");
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// The WWID text is appended whole or not at all: whichever allocation of the formatter
// fails (its copy of an unterminated serial number or the buffer growth), the text
// already in the buffer stays exactly as it was and no pool but the text is left.
TEST_P(UsbUartNodes, WwidFormatterAppendsNothingWhenPoolFails) {
  struct Case {
    std::u16string Serial;
    std::string Text;
  };
  const Case Cases[] = {
      {u"ABC", "UsbWwid(0x1,0x2,0x3,\"ABC\")"},
      {std::u16string(u"AB\0", 3), "UsbWwid(0x1,0x2,0x3,\"AB\")"},
      {std::u16string(u"A\0B", 3), "UsbWwid(0x1,0x2,0x3,\"A\")"},
  };
  NodeFormatter Usb = FindFormatter(Backend(), 3, 5);
  NodeFormatter Wwid = FindFormatter(Backend(), 3, 16);
  ASSERT_NE(Usb, nullptr);
  ASSERT_NE(Wwid, nullptr);
  const std::vector<uint8_t> UsbNode = {3, 5, 6, 0, 1, 2};
  const std::string Prefix = "USB(0x1,0x2)";
  for (const Case& Row : Cases) {
    std::vector<uint8_t> Node = WwidNode(Row.Serial);
    SCOPED_TRACE(HexFromBytes(Node));
    GuardedNodeBytes Guarded(Node);
    PathTextBuffer Buffer = {};
    const CHAR16* TextBefore = nullptr;
    UINT64 CapacityBefore = 0;
    // The buffer holds the USB node's text before the WWID formatter runs; only the WWID
    // formatter's allocations are failed.
    auto PrintUsb = [&] {
      Buffer = {};
      Usb(&Buffer, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(UsbNode.data()), false, false);
      TextBefore = Buffer.Text;
      CapacityBefore = Buffer.CapacityBytes;
    };
    const size_t Allocations = FailEachAllocationInTurn(
        [&](size_t Failing) {
          ASSERT_NE(Buffer.Text, nullptr);
          Wwid(&Buffer, Guarded.Node(), false, false);
          std::string Text = Narrow(std::u16string(Buffer.Text, Buffer.TextLength));
          if (Failing == 0) {
            EXPECT_EQ(Text, Prefix + Row.Text);
          } else {
            EXPECT_EQ(Text, Prefix);
            EXPECT_EQ(Buffer.Text, TextBefore);
            EXPECT_EQ(Buffer.CapacityBytes, CapacityBefore);
          }
          EXPECT_EQ(Buffer.Text[Buffer.TextLength], 0);
          EXPECT_EQ(Firmware().LiveBlocks(), 1u) << "only the text may be left in pool";
          Firmware().BootServices()->FreePool(Buffer.Text);
        },
        PrintUsb);
    EXPECT_GE(Allocations, 1u) << "the WWID text needs room the USB text left no space for";
  }
}

// The copy is needed only for an unterminated serial number, and its failure on an
// empty buffer leaves the buffer empty and marked incomplete.
TEST_P(UsbUartNodes, WwidCopyFailureOnAnEmptyBuffer) {
  PrepareBackend(Backend());
  NodeFormatter Wwid = FindFormatter(Backend(), 3, 16);
  ASSERT_NE(Wwid, nullptr);
  GuardedNodeBytes Unterminated(WwidNode(u"SN1"));
  PathTextBuffer Buffer = {};
  Firmware().ArmFault(FirmwareFault::Allocation(1));
  Wwid(&Buffer, Unterminated.Node(), false, false);
  EXPECT_EQ(Buffer.Text, nullptr);
  EXPECT_EQ(Buffer.TextLength, 0u);
  EXPECT_EQ(Buffer.CapacityBytes, 0u);
  EXPECT_TRUE(Buffer.Incomplete);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  // A terminated serial number is printed in place: its one allocation is the text.
  PrepareBackend(Backend());
  Buffer = {};
  GuardedNodeBytes Terminated(WwidNode(std::u16string(u"SN1\0", 4)));
  Wwid(&Buffer, Terminated.Node(), false, false);
  EXPECT_EQ(Firmware().AllocationCount(), 1u);
  ASSERT_NE(Buffer.Text, nullptr);
  EXPECT_EQ(Narrow(Buffer.Text), "UsbWwid(0x1,0x2,0x3,\"SN1\")");
  Firmware().BootServices()->FreePool(Buffer.Text);
}

// Lengths below 10 and odd serial byte counts print the generic form; even lengths print
// the WWID form, reading no byte past Length whether or not the last character is NUL.
TEST_P(UsbUartNodes, WwidNodeLengths) {
  for (size_t Length = 4; Length <= 15; Length++) {
    std::vector<uint8_t> Node = {3, 16, static_cast<uint8_t>(Length), 0};
    for (size_t Index = 4; Index < Length; Index++) {
      Node.push_back(Index < 10 ? 0 : static_cast<uint8_t>(Index % 2 == 0 ? 'a' + Index : 0));
    }
    SCOPED_TRACE(HexFromBytes(Node));
    std::string Text = FormatGuardedNode(Backend(), Node, false);
    if (Length < NodeMinimumLength(3, 16) || Length % 2 == 1) {
      EXPECT_EQ(Text, GenericNodeText(Node));
    } else {
      std::string Serial;
      for (size_t Index = 10; Index < Length; Index += 2) Serial.push_back(static_cast<char>('a' + Index));
      EXPECT_EQ(Text, "UsbWwid(0x0,0x0,0x0,\"" + Serial + "\")");
      // The same node with its last character NUL stops one character earlier.
      if (Length > 10) {
        Node[Length - 2] = 0;
        Serial.pop_back();
        EXPECT_EQ(FormatGuardedNode(Backend(), Node, false), "UsbWwid(0x0,0x0,0x0,\"" + Serial + "\")");
      }
    }
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// A zero baud rate or data-bit count prints DEFAULT, and DEFAULT reads as 115200 and 8:
// texts that read as zero therefore do not print back as themselves. Each row: the text,
// its node, that node's text, and the node that text reads as.
TEST_P(UsbUartNodes, UartTextsThatReadAsZero) {
  struct Case {
    const char* Text;
    const char* Node;
    const char* Printed;
    const char* Reread;
  };
  const Case Cases[] = {
      // DEFAULT is compared whole and case-sensitively; anything else is a number.
      {"Uart(default,8,N,1)", "030E1300000000000000000000000000080101", "Uart(DEFAULT,8,N,1)",
       "030E13000000000000C2010000000000080101"},
      {"Uart(9600,default,N,1)", "030E1300000000008025000000000000000101", "Uart(9600,DEFAULT,N,1)",
       "030E1300000000008025000000000000080101"},
      {"Uart(DEFAULT ,8,N,1)", "030E1300000000000000000000000000080101", "Uart(DEFAULT,8,N,1)",
       "030E13000000000000C2010000000000080101"},
      // Empty text: every field 0.
      {"Uart()", "030E1300000000000000000000000000000000", "Uart(DEFAULT,DEFAULT,D,D)",
       "030E13000000000000C2010000000000080000"},
      {"Uart(0,0,0,0)", "030E1300000000000000000000000000000000", "Uart(DEFAULT,DEFAULT,D,D)",
       "030E13000000000000C2010000000000080000"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.Text);
    ParseResult First = ParseNodeText(Backend(), Row.Text);
    ASSERT_TRUE(First.Node.has_value());
    EXPECT_EQ(HexFromBytes(*First.Node), Row.Node);
    FormatResult Printed = FormatNodeBytes(Backend(), *First.Node, false, false);
    EXPECT_EQ(Printed.Text, Row.Printed);
    ParseResult Second = ParseNodeText(Backend(), Printed.Text);
    ASSERT_TRUE(Second.Node.has_value());
    EXPECT_EQ(HexFromBytes(*Second.Node), Row.Reread);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

INSTANTIATE_ON_EVERY_BACKEND(UsbUartNodes);

}  // namespace
