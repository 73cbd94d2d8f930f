// Network and wireless node cases too large for a vector line or needing a fault: the
// 16-bit length bounds of iSCSI, DNS and URI, and the URI formatter's and DNS parser's
// pool copies failing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/guarded_node.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/text_util.h"

namespace {

std::string Repeated(char Character, size_t Count) { return std::string(Count, Character); }

class MessagingNetworkNodes : public BackendTest {
 protected:
  // Runs the named parser on Parameters (the text between the parentheses), ending at a
  // guard page; the node's bytes, or nothing for NULL.
  std::optional<std::vector<uint8_t>> Parse(const char* Name, const std::string& Parameters) {
    return ParseGuardedText(Backend(), Name, Wide(Parameters));
  }

  NodeFormatter Formatter(uint8_t SubType) {
    NodeFormatter Found = FindFormatter(Backend(), MESSAGING_DEVICE_PATH, SubType);
    EXPECT_NE(Found, nullptr) << "subtype " << int(SubType);
    return Found;
  }
};

// iSCSI: 19 fixed bytes plus the name, so the longest name a node holds is 65516
// characters. One more must be refused without allocating anything.
TEST_P(MessagingNetworkNodes, IscsiParserRefusesNamesBeyondTheLengthField) {
  struct Case {
    size_t NameLength;
    bool Fits;
  };
  const Case Cases[] = {{65515, true}, {65516, true}, {65517, false}, {65518, false}, {200000, false}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("name of " + std::to_string(Row.NameLength) + " characters");
    PrepareBackend(Backend());
    std::string Name = Repeated('n', Row.NameLength);
    auto Node = Parse("iSCSI", Name + ",0x2,0x1,CRC32C,None,None,TCP");
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    if (!Row.Fits) {
      EXPECT_FALSE(Node.has_value());
      EXPECT_EQ(Firmware().AllocationCount(), 0u) << "refusal should not allocate";
      continue;
    }
    ASSERT_TRUE(Node.has_value());
    ASSERT_EQ(Node->size(), 19 + Row.NameLength);
    EXPECT_EQ((*Node)[2] | ((*Node)[3] << 8), static_cast<int>(19 + Row.NameLength));
    // Options 0x0802 (header CRC32C, no authentication), LUN 1 big-endian, tag 2, then the name and its 0.
    EXPECT_EQ(HexFromBytes(&(*Node)[4], 14), "0000" "0208" "0000000000000001" "0200");
    EXPECT_EQ(std::string(Node->begin() + 18, Node->end() - 1), Name);
    EXPECT_EQ(Node->back(), 0);
  }
}

// DNS: 5 + 16 bytes a server, so 4095 servers fit (65525 bytes) and 4096 do not.
TEST_P(MessagingNetworkNodes, DnsParserRefusesMoreThan4095Servers) {
  struct Case {
    size_t Servers;
    bool Fits;
  };
  const Case Cases[] = {{4094, true}, {4095, true}, {4096, false}, {5000, false}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE(std::to_string(Row.Servers) + " servers");
    PrepareBackend(Backend());
    std::string Text;
    for (size_t Index = 0; Index < Row.Servers; Index++) {
      if (Index != 0) Text += ",";
      Text += "10." + std::to_string(Index >> 8) + "." + std::to_string(Index & 0xFF) + ".7";
    }
    auto Node = Parse("Dns", Text);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    if (!Row.Fits) {
      EXPECT_FALSE(Node.has_value());
      EXPECT_EQ(Firmware().AllocationCount(), 1u) << "only the counting copy should be allocated";
      continue;
    }
    ASSERT_TRUE(Node.has_value());
    ASSERT_EQ(Node->size(), 5 + 16 * Row.Servers);
    EXPECT_EQ((*Node)[4], 0) << "IPv4 kind";
    size_t Last = Row.Servers - 1;
    EXPECT_EQ(HexFromBytes(&(*Node)[5], 16), "0A000007000000000000000000000000");
    std::vector<uint8_t> Expected = {10, static_cast<uint8_t>(Last >> 8), static_cast<uint8_t>(Last & 0xFF), 7};
    Expected.resize(16, 0);
    EXPECT_EQ(HexFromBytes(&(*Node)[5 + 16 * Last], 16), HexFromBytes(Expected));
  }
}

// The DNS formatter sends its servers out a few at a time from a local text; the text
// reads back whole for any number of servers of either kind, the longest addresses
// included, on both sides of every point where it appends.
TEST_P(MessagingNetworkNodes, DnsServersPrintWholeAtEveryCount) {
  for (bool Ipv6 : {false, true}) {
    for (size_t Servers = 1; Servers <= 40; Servers++) {
      SCOPED_TRACE(std::to_string(Servers) + (Ipv6 ? " IPv6" : " IPv4") + " servers");
      PrepareBackend(Backend());
      std::string Text;
      for (size_t Index = 0; Index < Servers; Index++) {
        if (Index != 0) Text += ",";
        char Server[48];
        if (Ipv6) {
          snprintf(Server, sizeof Server, "FE80:ABCD:0000:0000:0000:0000:%04zX:FFFF", Index);
        } else {
          snprintf(Server, sizeof Server, "255.%zu.%zu.255", 100 + Index, Index);
        }
        Text += Server;
      }
      auto Node = Parse("Dns", Text);
      ASSERT_TRUE(Node.has_value());
      FormatResult Result = FormatNodeBytes(Backend(), *Node, false, false);
      EXPECT_EQ(Result.BufferFault, "");
      EXPECT_EQ(Result.Text, "Dns(" + Text + ")");
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

// URI: at most 65531 characters are kept (4 + 65531 = 65535); the rest is dropped.
TEST_P(MessagingNetworkNodes, UriParserKeepsAtMost65531Characters) {
  struct Case {
    size_t TextLength;
    size_t Kept;
  };
  const Case Cases[] = {{65530, 65530}, {65531, 65531}, {65532, 65531}, {300000, 65531}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("URI of " + std::to_string(Row.TextLength) + " characters");
    PrepareBackend(Backend());
    std::string Uri;
    for (size_t Index = 0; Index < Row.TextLength; Index++) Uri += static_cast<char>('a' + Index % 26);
    auto Node = Parse("Uri", Uri);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    ASSERT_TRUE(Node.has_value());
    ASSERT_EQ(Node->size(), 4 + Row.Kept);
    EXPECT_EQ((*Node)[2] | ((*Node)[3] << 8), static_cast<int>(4 + Row.Kept));
    EXPECT_EQ(std::string(Node->begin() + 4, Node->end()), Uri.substr(0, Row.Kept));
  }
}

// The largest URI node prints whole: 65531 characters inside Uri(...).
TEST_P(MessagingNetworkNodes, LargestUriNodePrintsWhole) {
  std::vector<uint8_t> Node = {0x03, 0x18, 0xFF, 0xFF};
  std::string Uri;
  for (size_t Index = 0; Index < 65531; Index++) Uri += static_cast<char>('A' + Index % 26);
  Node.insert(Node.end(), Uri.begin(), Uri.end());
  FormatResult Result = FormatNodeBytes(Backend(), Node, false, false);
  ASSERT_TRUE(Result.HasRow);
  EXPECT_EQ(Result.BufferFault, "");
  EXPECT_EQ(Result.Text, "Uri(" + Uri + ")");
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// The URI formatter prints from a pool copy. When that copy cannot be had it appends
// nothing at all, leaves the caller's text exactly as it was and marks the buffer
// incomplete; when the copy is had but the buffer cannot grow, the copy is still
// released.
TEST_P(MessagingNetworkNodes, UriFormatterAppendsNothingWithoutItsCopy) {
  const std::vector<uint8_t> Node = {0x03, 0x18, 0x07, 0x00, 'a', '/', 'b'};
  NodeFormatter Format = Formatter(0x18);
  ASSERT_NE(Format, nullptr);
  const auto* NodePointer = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.data());

  // Empty buffer, the copy (the first allocation) fails: still empty, nothing in pool.
  {
    PrepareBackend(Backend());
    Firmware().ArmFault(FirmwareFault::Allocation(1));
    PathTextBuffer Buffer = {};
    Format(&Buffer, NodePointer, FALSE, FALSE);
    EXPECT_EQ(Buffer.Text, nullptr);
    EXPECT_EQ(Buffer.TextLength, 0u);
    EXPECT_EQ(Buffer.CapacityBytes, 0u);
    EXPECT_TRUE(Buffer.Incomplete);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    EXPECT_EQ(Firmware().AllocationCount(), 1u) << "nothing is tried after the copy fails";
  }
  // A buffer that already holds text, the copy fails: text, length and capacity unchanged.
  {
    PrepareBackend(Backend());
    const std::u16string Prefix = u"Pci(0x0,0x0)/";
    void* Block = nullptr;
    ASSERT_EQ(Firmware().BootServices()->AllocatePool(EfiBootServicesData, 256, &Block), EFI_SUCCESS);
    std::memset(Block, 0, 256);
    std::memcpy(Block, Prefix.data(), Prefix.size() * 2);
    PathTextBuffer Buffer = {static_cast<CHAR16*>(Block), Prefix.size(), 256, FALSE};
    Firmware().ArmFault(FirmwareFault::Allocation(1));
    Format(&Buffer, NodePointer, FALSE, FALSE);
    EXPECT_EQ(Buffer.Text, Block);
    EXPECT_EQ(Buffer.TextLength, Prefix.size());
    EXPECT_EQ(Buffer.CapacityBytes, 256u);
    EXPECT_EQ(Narrow(Buffer.Text), "Pci(0x0,0x0)/");
    EXPECT_TRUE(Buffer.Incomplete);
    EXPECT_EQ(Firmware().LiveBlocks(), 1u) << "only the caller's text";
    // With the pool back, the same buffer gets the node appended in place.
    Firmware().DisarmFaults();
    Format(&Buffer, NodePointer, FALSE, FALSE);
    EXPECT_EQ(Narrow(Buffer.Text), "Pci(0x0,0x0)/Uri(a/b)");
    EXPECT_EQ(Firmware().LiveBlocks(), 1u) << "the copy is released";
    Firmware().BootServices()->FreePool(Buffer.Text);
  }
  // Copy allocated, the buffer's growth (the second allocation) fails: the copy is freed.
  {
    PrepareBackend(Backend());
    Firmware().ArmFault(FirmwareFault::Allocation(2));
    PathTextBuffer Buffer = {};
    Format(&Buffer, NodePointer, FALSE, FALSE);
    EXPECT_EQ(Buffer.Text, nullptr);
    EXPECT_TRUE(Buffer.Incomplete);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    EXPECT_EQ(Firmware().AllocationCount(), 2u);
  }
}

// The DNS parser counts its servers on a pool copy. A failed copy returns NULL before
// any node is tried; a failed node returns NULL with the copy released.
TEST_P(MessagingNetworkNodes, DnsParserSurvivesItsCopyAndNodeFailing) {
  struct Case {
    size_t Failing;
    size_t Allocations;  // AllocatePool calls the parse makes before it gives up
  };
  const Case Cases[] = {{1, 1}, {2, 2}};
  for (const Case& Row : Cases) {
    SCOPED_TRACE("allocation " + std::to_string(Row.Failing) + " fails");
    PrepareBackend(Backend());
    Firmware().ArmFault(FirmwareFault::Allocation(Row.Failing));
    auto Node = Parse("Dns", "192.168.0.1,8.8.8.8");
    EXPECT_FALSE(Node.has_value());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    EXPECT_EQ(Firmware().AllocationCount(), Row.Allocations);
  }
  // Unhindered, the same text makes exactly those two allocations and keeps the node.
  PrepareBackend(Backend());
  auto Node = Parse("Dns", "192.168.0.1,8.8.8.8");
  ASSERT_TRUE(Node.has_value());
  EXPECT_EQ(Firmware().AllocationCount(), 2u);
  EXPECT_EQ(Node->size(), 37u);
}

INSTANTIATE_ON_EVERY_BACKEND(MessagingNetworkNodes);

}  // namespace
