// Whole device paths to text and back through each backend's tables: multi-node and
// multi-instance paths, realistic boot paths, malformed paths and texts, pool use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "devpath/core/text_buffer.h"
#include "devpath/core/toolkit.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"
#include "tests/support/boot_path_corpus.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_vectors.h"
#include "tests/support/text_util.h"

namespace {

// Hand-written node bytes shared by several tables below.
const char* const PciRoot0 = "02010C00D041030A00000000 ";
const char* const PciRoot1 = "02010C00D041030A01000000 ";
const char* const End = "7FFF0400";
const char* const EndInstance = "7F010400 ";
// GUIDs A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90 and 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 as stored.
const char* const GuidA = "D4C3B2A1F6E51807293A4B5C6D7E8F90";
const char* const GuidB = "3C2D1E0F5A4B78698796A5B4C3D2E1F0";
// \EFI\BOOT\BOOTX64.EFI: 21 characters and the 0, 48 bytes with the header.
const char* const BootFile =
    "04043000 5C00450046004900 5C0042004F004F005400 5C0042004F004F0054005800360034002E004500460049000000 ";

class PathText : public BackendTest {
 protected:
  PathTextTables Tables() const { return {Backend().Formatters, Backend().Parsers, Backend().GenericNames}; }

  PathToTextResult ToText(const std::vector<uint8_t>& Path, bool DisplayOnly = false, bool AllowShortcuts = false) {
    GuardedBytes Guarded(Path);
    return DevicePathToText(Tables(), Guarded.Data(), Path.size(), DisplayOnly, AllowShortcuts);
  }
  TextToPathResult ToPath(const std::string& Text) { return TextToDevicePath(Tables(), Wide(Text)); }
};

struct PathCase {
  std::string Hex;
  std::string Text;
};

// Both directions on hand-computed bytes.
TEST_P(PathText, ConvertsBothWays) {
  const std::vector<PathCase> Cases = {
      // The empty path: the end node alone.
      {End, ""},
      {std::string(PciRoot0) + End, "PciRoot(0x0)"},
      // SATA disk, GPT partition, boot file.
      {std::string(PciRoot0) + "01010600021F " + "03120A000000FFFF0000 " +
           "04012A0001000000 0008000000000000 0000100000000000 " + GuidB + " 0202 " + BootFile + End,
       "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
       "HD(1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI"},
      // NVMe namespace 1 with its EUI-64, MBR partition.
      {std::string(PciRoot0) + "01010600001D " + "03171000 01000000 0807060504030201 " +
           "04012A0002000000 0010000000000000 0000080000000000 78563412000000000000000000000000 0101 " + End,
       "PciRoot(0x0)/Pci(0x1D,0x0)/NVMe(0x1,01-02-03-04-05-06-07-08)/HD(2,MBR,0x12345678,0x1000,0x80000)"},
      // Two instances: the end-of-instance node prints as "," with no "/" beside it.
      {std::string(PciRoot0) + "010106000002 " + EndInstance + PciRoot1 + "010106000103 " + End,
       "PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x1)/Pci(0x3,0x1)"},
      {std::string("010106000002 ") + EndInstance + "010106000003 " + EndInstance + "010106000004 " + End,
       "Pci(0x2,0x0),Pci(0x3,0x0),Pci(0x4,0x0)"},
      // Firmware-volume application.
      {std::string("04071400") + GuidA + " 04061400" + GuidB + " " + End,
       "Fv(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)/FvFile(0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0)"},
      // USB stick behind a hub port.
      {std::string(PciRoot0) + "010106000014 " + "030506000200 " + "030506000100 " + BootFile + End,
       "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/USB(0x1,0x0)/\\EFI\\BOOT\\BOOTX64.EFI"},
      // A "/" inside parentheses belongs to the node: one URI node "http://a/b".
      {std::string("03180E00687474703A2F2F612F62 ") + End, "Uri(http://a/b)"},
      // Nodes without a formatter row print in the generic form and read back as it.
      {std::string("040A0600ABCD ") + "42010500FF " + "7F020400 " + End,
       "MediaPath(0xA,ABCD)/Path(0x42,0x1,FF)/Path(0x7F,0x2)"},
  };
  for (const PathCase& Case : Cases) {
    SCOPED_TRACE(Case.Hex + "  <->  " + Case.Text);
    std::vector<uint8_t> Path = BytesFromHex(Case.Hex);
    PathToTextResult Text = ToText(Path);
    ASSERT_TRUE(Text.Ok) << Text.Error;
    EXPECT_EQ(Narrow(Text.Text), Case.Text);
    EXPECT_EQ(Text.PathLength, Path.size());
    TextToPathResult Back = ToPath(Case.Text);
    ASSERT_TRUE(Back.Ok) << Back.Error;
    EXPECT_EQ(Back.Status, EFI_SUCCESS);
    EXPECT_EQ(HexFromBytes(Back.Path), HexFromBytes(Path));
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

// Realistic boot paths: text -> path -> text gives the text back, and the path's bytes
// walk cleanly (every node read back by its own Length).
TEST_P(PathText, BootPathTextsAreStable) {
  const std::vector<std::string> Texts = {
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
      "HD(1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI",
      "PciRoot(0x0)/Pci(0x1D,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-25-38-B1-21-0C-4D-E2)/"
      "HD(1,GPT,A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90,0x800,0x32000)/\\EFI\\os\\loader.efi",
      "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/HD(1,MBR,0x0A0B0C0D,0x800,0x3B9AC00)",
      "PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x1)/"
      "IPv4(0.0.0.0,0x0,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)",
      "PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x1)/"
      "IPv6(0000:0000:0000:0000:0000:0000:0000:0000,0x0,Static,0000:0000:0000:0000:0000:0000:0000:0000,0x40,"
      "0000:0000:0000:0000:0000:0000:0000:0000)",
      "PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x1)/"
      "IPv4(192.168.1.10,TCP,Static,192.168.1.20,192.168.1.1,255.255.255.0)/Uri(http://192.168.1.10/boot/x64.efi)",
      "PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x1)/"
      "IPv6(FE80:0000:0000:0000:0211:22FF:FE33:4455,TCP,StatelessAutoConfigure,"
      "2001:0DB8:0000:0000:0000:0000:0000:0001,0x40,FE80:0000:0000:0000:0000:0000:0000:0001)/Uri()",
      "Fv(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)/FvFile(0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0)",
      "PciRoot(0x0)/Pci(0x1F,0x1)/Ata(Primary,Master,0x0)/CDROM(0x0,0x1A4,0x2000)",
      "VirtualCD(0x10000000,0x1FFFFFFF,0)/\\EFI\\BOOT\\BOOTX64.EFI",
      "BBS(Network,PXE,0x0)",
      "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100),PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)",
  };
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text);
    TextToPathResult Path = ToPath(Text);
    ASSERT_TRUE(Path.Ok) << Path.Error;
    PathToTextResult Back = ToText(Path.Path);
    ASSERT_TRUE(Back.Ok) << Back.Error;
    EXPECT_EQ(Narrow(Back.Text), Text);
    EXPECT_EQ(Back.PathLength, Path.Path.size());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

// DisplayOnly and AllowShortcuts reach every formatter of the path.
TEST_P(PathText, PassesTheFlagsToEveryNode) {
  // PciRoot, CD-ROM entry 1 at 0x10 of size 0x20, BBS HD "Disk" with flags 1, and a
  // messaging vendor node with the PC-ANSI terminal GUID E0C14753-F9BE-11D2-9A0C-0090273FC14D.
  std::vector<uint8_t> Path =
      BytesFromHex(std::string(PciRoot0) + "04021800 01000000 1000000000000000 2000000000000000 " +
                   "05010D00 0200 0100 4469736B00 " + "030A1400 5347C1E0BEF9D2119A0C0090273FC14D " + End);
  struct FlagCase {
    bool DisplayOnly;
    bool AllowShortcuts;
    std::string Text;
  };
  const std::vector<FlagCase> Cases = {
      {false, false, "PciRoot(0x0)/CDROM(0x1,0x10,0x20)/BBS(HD,Disk,0x1)/VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {true, false, "PciRoot(0x0)/CDROM(0x1)/BBS(HD,Disk)/VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {false, true, "PciRoot(0x0)/CDROM(0x1,0x10,0x20)/BBS(HD,Disk,0x1)/VenPcAnsi()"},
      {true, true, "PciRoot(0x0)/CDROM(0x1)/BBS(HD,Disk)/VenPcAnsi()"},
  };
  for (const FlagCase& Case : Cases) {
    SCOPED_TRACE("DisplayOnly " + std::to_string(Case.DisplayOnly) + ", AllowShortcuts " +
                 std::to_string(Case.AllowShortcuts));
    PathToTextResult Text = ToText(Path, Case.DisplayOnly, Case.AllowShortcuts);
    ASSERT_TRUE(Text.Ok) << Text.Error;
    EXPECT_EQ(Narrow(Text.Text), Case.Text);
  }
}

struct MalformedPathCase {
  std::string Hex;
  std::string Error;  // the whole error line
};

// A malformed path is refused with the offset of the fault; nothing outside the given
// bytes is read (they end at an inaccessible page) and nothing is left in pool.
TEST_P(PathText, RefusesMalformedPathsNamingTheOffset) {
  const std::vector<MalformedPathCase> Cases = {
      {"", "no end-of-path node within the 0 bytes (the path stops at byte offset 0)"},
      {"010106000002", "no end-of-path node within the 6 bytes (the path stops at byte offset 6)"},
      {"010106000002 7F010400", "no end-of-path node within the 10 bytes (the path stops at byte offset 10)"},
      {"01010200", "node at byte offset 0 has Length 2, below the 4-byte header"},
      {"010106000002 04040000 7FFF0400", "node at byte offset 6 has Length 0, below the 4-byte header"},
      {"010106000002 04043000 5C00 7FFF0400",
       "node at byte offset 6 (Length 48) runs past the end of the 16 bytes"},
      {"010106000002 7FFF0500", "node at byte offset 6 (Length 5) runs past the end of the 10 bytes"},
      {"010106000002 7FFF", "node header at byte offset 6 runs past the end of the 8 bytes"},
      {"01", "node header at byte offset 0 runs past the end of the 1 bytes"},
  };
  for (const MalformedPathCase& Case : Cases) {
    SCOPED_TRACE(Case.Hex);
    PathToTextResult Result = ToText(BytesFromHex(Case.Hex));
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Error, Case.Error);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// The walk stops at the first end-of-path node: bytes behind it are another path of a
// list and are neither read nor counted.
TEST_P(PathText, StopsAtTheEndOfPathNode) {
  std::vector<uint8_t> List = BytesFromHex("010106000002 7FFF0400 010106000003 7FFF0400");
  PathToTextResult First = ToText(List);
  ASSERT_TRUE(First.Ok) << First.Error;
  EXPECT_EQ(Narrow(First.Text), "Pci(0x2,0x0)");
  EXPECT_EQ(First.PathLength, 10u);
  std::vector<uint8_t> Rest(List.begin() + 10, List.end());
  PathToTextResult Second = ToText(Rest);
  ASSERT_TRUE(Second.Ok) << Second.Error;
  EXPECT_EQ(Narrow(Second.Text), "Pci(0x3,0x0)");
}

// A path list (a load option's) prints path after path; an error in a later path names
// its offset from the start of the list.
TEST_P(PathText, ConvertsPathLists) {
  struct ListCase {
    std::string Hex;
    std::vector<std::string> Texts;  // empty: refused with Error
    std::string Error;
  };
  const std::vector<ListCase> Cases = {
      {"010106000002 7FFF0400", {"Pci(0x2,0x0)"}, ""},
      {"010106000002 7FFF0400 010106000003 7F010400 010106000004 7FFF0400",
       {"Pci(0x2,0x0)", "Pci(0x3,0x0),Pci(0x4,0x0)"}, ""},
      {"7FFF0400 7FFF0400", {"", ""}, ""},
      {"", {}, "no end-of-path node within the 0 bytes (the path stops at byte offset 0)"},
      {"010106000002 7FFF0400 0101", {}, "node header at byte offset 10 runs past the end of the 12 bytes"},
      {"010106000002 7FFF0400 010106000003", {},
       "no end-of-path node within the 16 bytes (the path stops at byte offset 16)"},
      {"010106000002 7FFF0400 01010300 7FFF0400", {}, "node at byte offset 10 has Length 3, below the 4-byte header"},
  };
  for (const ListCase& Case : Cases) {
    SCOPED_TRACE(Case.Hex);
    std::vector<uint8_t> List = BytesFromHex(Case.Hex);
    GuardedBytes Guarded(List);
    PathListToTextResult Result = DevicePathListToText(Tables(), Guarded.Data(), List.size(), false, false);
    std::vector<std::string> Texts;
    for (const std::u16string& Text : Result.Texts) Texts.push_back(Narrow(Text));
    EXPECT_EQ(Result.Ok, Case.Error.empty());
    EXPECT_EQ(Texts, Case.Texts);
    EXPECT_EQ(Result.Error, Case.Error);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// Node names match exactly first, else ignoring case.
TEST_P(PathText, ReadsNodeNamesIgnoringCase) {
  TextToPathResult Canonical = ToPath("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/Fv(" +
                                      std::string("A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)"));
  ASSERT_TRUE(Canonical.Ok) << Canonical.Error;
  for (const std::string& Text : {std::string("pciroot(0x0)/PCI(0x1F,0x2)/SATA(0x0,0xFFFF,0x0)/FV("
                                              "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)"),
                                  std::string("/PCIROOT(0x0)/pci(0x1F,0x2)/sAtA(0x0,0xFFFF,0x0)/fv("
                                              "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90)")}) {
    SCOPED_TRACE(Text);
    TextToPathResult Path = ToPath(Text);
    ASSERT_TRUE(Path.Ok) << Path.Error;
    EXPECT_EQ(HexFromBytes(Path.Path), HexFromBytes(Canonical.Path));
  }
}

// A node text without parentheses is a file path node: backslashes and blanks are its
// own, and one leading "/" is accepted.
TEST_P(PathText, ReadsBareTextAsAFilePath) {
  TextToPathResult Path = ToPath("/\\EFI\\My Dir\\a.efi");
  ASSERT_TRUE(Path.Ok) << Path.Error;
  // 17 characters and the 0: 4 + 36 = 40 bytes.
  EXPECT_EQ(HexFromBytes(Path.Path), HexFromBytes(BytesFromHex("04042800 5C00450046004900 5C004D0079002000440069007200 "
                                                               "5C0061002E006500660069000000 7FFF0400")));
}

struct MalformedTextCase {
  std::string Text;
  std::string Error;
};

// Text that cannot be read is refused, naming the node text and where it starts.
TEST_P(PathText, RefusesMalformedTextNamingTheNode) {
  const std::vector<MalformedTextCase> Cases = {
      {"Foo(1)", "unknown node name \"Foo\" in node text \"Foo(1)\" at character 0"},
      {"PciRoot(0x0)/Bar(2)", "unknown node name \"Bar\" in node text \"Bar(2)\" at character 13"},
      {"(1,2)", "unknown node name \"\" in node text \"(1,2)\" at character 0"},
      {"Pci(0x1,0x0", "unbalanced parentheses in node text \"Pci(0x1,0x0\" at character 0"},
      {"PciRoot(0x0)/Pci(0x1,0x0))", "unbalanced parentheses in node text \"Pci(0x1,0x0))\" at character 13"},
      {"PciRoot(0x0)/Pci(0x1,(0x0)", "unbalanced parentheses in node text \"Pci(0x1,(0x0)\" at character 13"},
      {"a)b", "unbalanced parentheses in node text \"a)b\" at character 0"},
      {"Pci(0x1,0x0)x", "text after the closing parenthesis in node text \"Pci(0x1,0x0)x\" at character 0"},
      {"Pci(0x1)(0x0)", "text after the closing parenthesis in node text \"Pci(0x1)(0x0)\" at character 0"},
      {"PciRoot(0x0)//Pci(0x1,0x0)", "empty node text at character 13"},
      {"PciRoot(0x0)/", "empty node text at character 13"},
      {"PciRoot(0x0),,Pci(0x1,0x0)", "empty node text at character 13"},
      {"PciRoot(0x0),", "empty node text at character 13"},
      {"/", "empty node text at character 1"},
      {"//Pci(0x1,0x0)", "empty node text at character 1"},
      // One "/" may follow a ",", no more, and it still needs a node text behind it.
      {"PciRoot(0x0),//Pci(0x1,0x0)", "empty node text at character 14"},
      {"PciRoot(0x0),/", "empty node text at character 14"},
  };
  for (const MalformedTextCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TextToPathResult Result = ToPath(Case.Text);
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(Result.Error, Case.Error);
    EXPECT_TRUE(Result.Path.empty());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

// Firmware prints every instance of a multi-instance path with a leading "/", the first
// and each one after a ",": such text reads as the same path as without them.
TEST_P(PathText, ReadsALeadingSlashOnEveryInstance) {
  const std::vector<PathCase> Cases = {
      {std::string(PciRoot0) + "010106000001 " + EndInstance + PciRoot1 + "010106000002 " + End,
       "Acpi(PNP0A03,0)/Pci(0x1,0x0),/Acpi(PNP0A03,1)/Pci(0x2,0x0)"},
      {std::string(PciRoot0) + EndInstance + PciRoot1 + End, "/PciRoot(0x0),/PciRoot(0x1)"},
      {std::string(PciRoot0) + EndInstance + PciRoot1 + EndInstance + "010106000002 " + End,
       "PciRoot(0x0),/PciRoot(0x1),Pci(0x2,0x0)"},
  };
  for (const PathCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TextToPathResult Path = ToPath(Case.Text);
    ASSERT_TRUE(Path.Ok) << Path.Error;
    EXPECT_EQ(HexFromBytes(Path.Path), HexFromBytes(BytesFromHex(Case.Hex)));
  }
}

struct NoteCase {
  std::u16string Text;
  std::vector<std::string> Notes;  // the whole lines, in order
};

// A node text that does not read back as written gets one note a difference, naming
// the node, the parameter as written and as it reads back; the conversion still
// succeeds. What reads back the same by value, case aside or at a left-out default is
// no difference.
TEST_P(PathText, NotesWhatDoesNotReadBack) {
  const std::string Guid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  const std::u16string WideGuid = Wide(Guid);
  const std::string ZeroGuid = "00000000-0000-0000-0000-000000000000";
  const std::vector<NoteCase> Cases = {
      {u"PciRoot(0x0)/Pci(0x100,0x0)", {"note: node 2 \"Pci(0x100,0x0)\": parameter 1 0x100 reads back as 0x0"}},
      {u"Pci(0x1FZ,0x2)", {"note: node 1 \"Pci(0x1FZ,0x2)\": parameter 1 0x1FZ reads back as 0x1F"}},
      {u"HD(1,GPT,not-a-guid,0x800,0x100)",
       {"note: node 1 \"HD(1,GPT,not-a-guid,0x800,0x100)\": parameter 3 not-a-guid reads back as " + ZeroGuid}},
      {u"HD(1,GPT," + WideGuid.substr(0, 35) + u",0x800,0x100)",
       {"note: node 1 \"HD(1,GPT," + Guid.substr(0, 35) + ",0x800,0x100)\": parameter 3 " + Guid.substr(0, 35) +
        " reads back as " + ZeroGuid}},
      {u"Pci(0x1,0x0,0x5)", {"note: node 1 \"Pci(0x1,0x0,0x5)\": parameter 3 0x5 is dropped"}},
      // A fullwidth digit is no digit: it reads as 0. Notes are UTF-8.
      {u"Pci(\uFF11,0x0)", {"note: node 1 \"Pci(\xEF\xBC\x91,0x0)\": parameter 1 \xEF\xBC\x91 reads back as 0x0"}},
      // A tab before the prefix makes the number decimal, which reads as 0.
      {u"Pci(\t0x1F,0x2)", {"note: node 1 \"Pci(?0x1F,0x2)\": parameter 1 ?0x1F reads back as 0x0"}},
      {u"PciRoot(0x0)/\\EFI\\a.efi ",
       {"note: node 2 \"\\EFI\\a.efi \": the file path keeps the blank at its end as part of its name"}},
      {u" \\EFI\\a.efi",
       {"note: node 1 \" \\EFI\\a.efi\": the file path keeps the blank at its start as part of its name"}},
      // Two differences in one node, and a node of a later instance.
      {u"Pci(0x100,0x1FF)", {"note: node 1 \"Pci(0x100,0x1FF)\": parameter 1 0x100 reads back as 0x0",
                             "note: node 1 \"Pci(0x100,0x1FF)\": parameter 2 0x1FF reads back as 0xFF"}},
      {u"PciRoot(0x0)/Pci(0x1,0x0),/Pci(0x100,0x0)",
       {"note: node 3 \"Pci(0x100,0x0)\": parameter 1 0x100 reads back as 0x0"}},
      // A keyword is compared exactly: one the parser does not know reads as its
      // default, and the signature of an unknown kind is not kept.
      {u"HD(1,gpt," + WideGuid + u",0x800,0x100)",
       {"note: node 1 \"HD(1,gpt," + Guid + ",0x800,0x100)\": parameter 2 gpt reads back as 0",
        "note: node 1 \"HD(1,gpt," + Guid + ",0x800,0x100)\": parameter 3 " + Guid + " reads back as 0"}},
      // No difference: a left-out or empty parameter, numbers of equal value, a GUID in
      // lower case, a name in another case, blanks around a number, an alias name, a
      // shortcut form.
      {u"HD(1,GPT," + WideGuid + u",0x800)", {}},
      {u"Pci()", {}},
      {u"Pci(,0x2)", {}},
      {u"Pci(31,0)", {}},
      {u"HD(0x1,GPT,0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0,2048,256)", {}},
      {u"pci(0x1F,0x2)/PCIROOT(0x0)", {}},
      {u"Pci( 0x1F , 0x2)", {}},
      {u"Acpi(PNP0A03,0)", {}},
      {u"VenPcAnsi()", {}},
  };
  for (const NoteCase& Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Text));
    TextToPathResult Path = TextToDevicePath(Tables(), Case.Text, true);
    ASSERT_TRUE(Path.Ok) << Path.Error;
    std::vector<std::string> Notes;
    for (const ReadBackNote& Note : Path.Notes) Notes.push_back(Note.Text);
    EXPECT_EQ(Notes, Case.Notes);
    // The same text without the check gives the same bytes and no notes.
    TextToPathResult Unchecked = TextToDevicePath(Tables(), Case.Text);
    EXPECT_EQ(Unchecked.Path, Path.Path);
    EXPECT_TRUE(Unchecked.Notes.empty());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

// A note names its node by number and by the character where its text starts.
TEST_P(PathText, NotesNameTheNodeAndWhereItStands) {
  TextToPathResult Path = TextToDevicePath(Tables(), u"PciRoot(0x0)/Pci(0x1,0x0),/Pci(0x100,0x0)/Pci(0x1,0x100)", true);
  ASSERT_TRUE(Path.Ok) << Path.Error;
  ASSERT_EQ(Path.Notes.size(), 2u);
  EXPECT_EQ(Path.Notes[0].Node, 3u);
  EXPECT_EQ(Path.Notes[0].Position, 27u);
  EXPECT_EQ(Path.Notes[1].Node, 4u);
  EXPECT_EQ(Path.Notes[1].Position, 42u);
}

// No false alarms: the canonical text of every vector that reads back to its node, and
// every path of the boot path corpus, give no note.
TEST_P(PathText, CanonicalTextsGiveNoNote) {
  std::vector<std::u16string> Texts(BootPathCorpus.begin(), BootPathCorpus.end());
  for (const NodeVector& Vector : ReadNodeVectors(NodeVectorDirectory())) {
    if (Vector.Direction == VectorDirection::Both && !Vector.DisplayOnly) Texts.push_back(Wide(Vector.Text));
  }
  for (const std::u16string& Text : Texts) {
    SCOPED_TRACE(Narrow(Text));
    TextToPathResult Path = TextToDevicePath(Tables(), Text, true);
    ASSERT_TRUE(Path.Ok) << Path.Error;
    for (const ReadBackNote& Note : Path.Notes) ADD_FAILURE() << Note.Text;
  }
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// With every allocation failing in turn, a text with notes is refused as out of
// resources and leaves no pool: no note is lost while the text is reported whole.
TEST_P(PathText, ReadBackCheckSurvivesEveryAllocationFailure) {
  const std::u16string Text = u"PciRoot(0x0)/Pci(0x100,0x0)/HD(1,GPT,x,0x800,0x100)/\\EFI\\a.efi ";
  size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
    TextToPathResult Result = TextToDevicePath(Tables(), Text, true);
    if (Failing == 0) {
      ASSERT_TRUE(Result.Ok) << Result.Error;
      EXPECT_EQ(Result.Notes.size(), 3u);
      return;
    }
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Status, EFI_OUT_OF_RESOURCES) << Result.Error;
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  EXPECT_GT(Allocations, 0u);
}

// A text error keeps what came before it: the path of the nodes read before the bad
// node text, closed by an end-of-path node, with their rows and their notes.
TEST_P(PathText, TextErrorKeepsTheNodesBeforeIt) {
  const std::u16string Text = u"PciRoot(0x0)/Pci(0x100,0x2),Foo(1)/Pci(0x3,0x0)";
  PathTextTables LibraryTables = Tables();
  PathBytesResult Result;
  ConvertTextToPath(&LibraryTables, reinterpret_cast<const CHAR16*>(Text.data()), Text.size(),
                    PathCheckReadBack | PathListParsedNodes, &Result);
  EXPECT_EQ(Result.Ok, 0u);
  EXPECT_EQ(Result.Status, EFI_INVALID_PARAMETER);
  ASSERT_NE(Result.Error, nullptr);
  EXPECT_EQ(std::string(Result.Error, Result.ErrorLength),
            "unknown node name \"Foo\" in node text \"Foo(1)\" at character 28");
  EXPECT_EQ(Result.ErrorPosition, 28u);
  ASSERT_NE(Result.Bytes, nullptr);
  EXPECT_EQ(HexFromBytes(Result.Bytes, Result.BytesLength),
            HexFromBytes(BytesFromHex(std::string(PciRoot0) + "010106000200 " + EndInstance + End)));
  struct Row {
    UINT64 Position, TextLength, Offset, Type, SubType, Length;
  };
  const std::vector<Row> Rows = {{0, 12, 0, 2, 1, 12}, {13, 14, 12, 1, 1, 6}};
  ASSERT_EQ(Result.NodeCount, Rows.size());
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    SCOPED_TRACE(Index);
    const PathParsedNode& Node = Result.Nodes[Index];
    EXPECT_EQ(Node.Position, Rows[Index].Position);
    EXPECT_EQ(Node.TextLength, Rows[Index].TextLength);
    EXPECT_EQ(Node.Offset, Rows[Index].Offset);
    EXPECT_EQ(Node.Type, Rows[Index].Type);
    EXPECT_EQ(Node.SubType, Rows[Index].SubType);
    EXPECT_EQ(Node.Length, Rows[Index].Length);
  }
  ASSERT_EQ(Result.NoteCount, 1u);
  EXPECT_EQ(Result.Notes[0].Offset, 12u);
  EXPECT_EQ(std::string(Result.Notes[0].Text, Result.Notes[0].TextLength),
            "note: node 2 \"Pci(0x100,0x2)\": parameter 1 0x100 reads back as 0x0");
  ReleasePathBytes(&Result);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// A file path fills one node of at most 65535 bytes: 32764 characters fit, 32765 do not.
TEST_P(PathText, FilePathTextFillsAtMostOneNode) {
  std::string Longest(32764, 'f');
  TextToPathResult Path = ToPath("Pci(0x1,0x0)/" + Longest);
  ASSERT_TRUE(Path.Ok) << Path.Error;
  ASSERT_EQ(Path.Path.size(), 6u + 65534u + 4u);
  EXPECT_EQ(Path.Path[6 + 2], 0xFE);  // Length 0xFFFE
  EXPECT_EQ(Path.Path[6 + 3], 0xFF);
  PathToTextResult Back = ToText(Path.Path);
  ASSERT_TRUE(Back.Ok) << Back.Error;
  EXPECT_EQ(Narrow(Back.Text), "Pci(0x1,0x0)/" + Longest);

  TextToPathResult TooLong = ToPath("Pci(0x1,0x0)/" + Longest + "f");
  EXPECT_FALSE(TooLong.Ok);
  EXPECT_EQ(TooLong.Status, EFI_INVALID_PARAMETER);
  EXPECT_NE(TooLong.Error.find("file path of 32765 characters is too long for one node"), std::string::npos)
      << TooLong.Error;
  EXPECT_NE(TooLong.Error.find("at character 13"), std::string::npos) << TooLong.Error;
}

// A parser's NULL is reported as out of resources: the BBS description that would need
// a node over 65535 bytes, and pool that runs out.
TEST_P(PathText, ReportsAParserWithoutANodeAsOutOfResources) {
  TextToPathResult Long = ToPath("Pci(0x1,0x0)/BBS(HD," + std::string(65527, 'd') + ",0x0)");
  EXPECT_FALSE(Long.Ok);
  EXPECT_EQ(Long.Status, EFI_OUT_OF_RESOURCES);
  EXPECT_NE(Long.Error.find("out of resources"), std::string::npos) << Long.Error;
  EXPECT_NE(Long.Error.find("at character 13"), std::string::npos) << Long.Error;
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// Allocation k fails, for every k either direction makes: the conversion is refused as
// out of resources (never a short text or path reported as whole) and no pool is left.
TEST_P(PathText, SurvivesEveryAllocationFailure) {
  const std::string Text =
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
      "HD(1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI,"
      "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)";
  std::vector<uint8_t> Path;
  size_t ParseAllocations = FailEachAllocationInTurn([&](size_t Failing) {
    SCOPED_TRACE("text to path");
    TextToPathResult Result = ToPath(Text);
    if (Failing == 0) {
      ASSERT_TRUE(Result.Ok) << Result.Error;
      Path = Result.Path;
      return;
    }
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.Status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  ASSERT_GT(ParseAllocations, 0u);

  size_t FormatAllocations = FailEachAllocationInTurn([&](size_t Failing) {
    SCOPED_TRACE("path to text");
    PathToTextResult Result = ToText(Path);
    if (Failing == 0) {
      ASSERT_TRUE(Result.Ok) << Result.Error;
      EXPECT_EQ(Narrow(Result.Text), Text);
      return;
    }
    EXPECT_FALSE(Result.Ok) << Narrow(Result.Text);
    EXPECT_EQ(Result.Error.rfind("out of resources", 0), 0u) << Result.Error;
    EXPECT_NE(Result.Error.find(" at byte offset "), std::string::npos) << Result.Error;
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  EXPECT_GT(FormatAllocations, 0u);

  // A text wordier than the room it is given at first grows while a node is formatted:
  // a refused growth names that node.
  TextToPathResult Wordy = ToPath("Fv(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)/FvFile(0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0)");
  ASSERT_TRUE(Wordy.Ok) << Wordy.Error;
  std::vector<std::string> Errors;
  FailEachAllocationInTurn([&](size_t Failing) {
    PathToTextResult Result = ToText(Wordy.Path);
    if (Failing != 0) Errors.push_back(Result.Error);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  });
  EXPECT_EQ(Errors, (std::vector<std::string>{
                        "out of resources converting the path at byte offset 0",
                        "out of resources formatting the node at byte offset 20 (type 0x04, subtype 0x06)"}));
}

INSTANTIATE_ON_EVERY_BACKEND(PathText);

// Parsers for a table of the test's own, whose names differ only in case.
EFI_DEVICE_PATH_PROTOCOL* EFIAPI ParseUpperName(CHAR16*) { return NewPathNode(0x40, 1, 4); }
EFI_DEVICE_PATH_PROTOCOL* EFIAPI ParseMixedName(CHAR16*) { return NewPathNode(0x40, 2, 4); }

// The exact name wins over a name that matches only ignoring case, wherever it stands.
TEST(PathTextNames, ExactNameWinsOverCaseInsensitiveMatch) {
  SimulatedFirmware::Instance().Reset();
  const NodeParserRow Parsers[] = {{u"NODE", ParseUpperName}, {u"Node", ParseMixedName}, {nullptr, nullptr}};
  const NodeFormatterRow Formatters[] = {{0, 0, nullptr}};
  const GenericTypeNameRow Names[] = {{0, nullptr}};
  PathTextTables Tables = {Formatters, Parsers, Names};
  struct NameCase {
    std::string Text;
    std::string Hex;
  };
  for (const NameCase& Case : std::vector<NameCase>{{"Node()", "40020400"}, {"NODE()", "40010400"},
                                                     {"node()", "40010400"}, {"nODE()", "40010400"}}) {
    SCOPED_TRACE(Case.Text);
    TextToPathResult Result = TextToDevicePath(Tables, Wide(Case.Text));
    ASSERT_TRUE(Result.Ok) << Result.Error;
    EXPECT_EQ(HexFromBytes(Result.Path), Case.Hex + "7FFF0400");
  }
  EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
}

// Formatters for a table of the test's own: one whose text comes out whole although
// pool refused it a scratch block it can do without, one whose text is marked
// incomplete although no allocation failed.
void EFIAPI FormatWholeAfterARefusal(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, BOOLEAN) {
  if (void* Scratch = PoolAllocate(16)) {
    SimulatedFirmware::Instance().BootServices()->FreePool(Scratch);
  }
  AppendFormatted(Buffer, u"Whole()");
}
void EFIAPI FormatMarkedIncomplete(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, BOOLEAN) {
  AppendFormatted(Buffer, u"Sho");
  MarkTextIncomplete(Buffer);
}

// The converter tells a short node text from a whole one by the buffer's Incomplete mark
// alone, not by whether the pool refused anything.
TEST(PathTextIncomplete, OnlyTheBuffersMarkRefusesANodeText) {
  const NodeFormatterRow Formatters[] = {
      {0x40, 1, FormatWholeAfterARefusal}, {0x40, 2, FormatMarkedIncomplete}, {0, 0, nullptr}};
  const NodeParserRow Parsers[] = {{nullptr, nullptr}};
  const GenericTypeNameRow Names[] = {{0, nullptr}};
  PathTextTables Tables = {Formatters, Parsers, Names};

  SimulatedFirmware::Instance().Reset();
  // Allocation 1 is the text's block, sized from the path; 2 is the formatter's scratch block.
  SimulatedFirmware::Instance().ArmFault(FirmwareFault::Allocation(2));
  std::vector<uint8_t> Whole = BytesFromHex("40010400 7FFF0400");
  PathToTextResult WholeResult = DevicePathToText(Tables, Whole.data(), Whole.size(), false, false);
  ASSERT_TRUE(WholeResult.Ok) << WholeResult.Error;
  EXPECT_EQ(Narrow(WholeResult.Text), "Whole()");
  EXPECT_EQ(SimulatedFirmware::Instance().RefusedAllocationCount(), 1u);

  SimulatedFirmware::Instance().Reset();
  std::vector<uint8_t> Marked = BytesFromHex("40010400 40020400 7FFF0400");
  PathToTextResult MarkedResult = DevicePathToText(Tables, Marked.data(), Marked.size(), false, false);
  EXPECT_FALSE(MarkedResult.Ok);
  EXPECT_EQ(MarkedResult.Error, "out of resources formatting the node at byte offset 4 (type 0x40, subtype 0x02)");
  EXPECT_EQ(SimulatedFirmware::Instance().RefusedAllocationCount(), 0u);
  EXPECT_EQ(SimulatedFirmware::Instance().LiveBlocks(), 0u);
}

}  // namespace
