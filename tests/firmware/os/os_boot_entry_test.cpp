// A boot entry the whole way round: a Boot0000 built from devpath parse's paths, stored
// with U-Boot's setenv -e and started by U-Boot's boot manager; Linux then shows it in
// efivarfs, devpath boot lists those files as the entry that was built, and every device
// path Linux shows reads back through devpath text and devpath parse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <iostream>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/pathtext/load_option.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/os_report.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "tests/firmware/os/os_stage.h"
#include "tests/support/golden_publications.h"
#include "tests/support/load_option_bytes.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

// The EFI global variable GUID, under which Boot####, BootOrder and BootCurrent live.
const EFI_GUID GlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// The vendor media node in front of the initrd's path in a load option: Linux's EFI stub
// asks the firmware for the initrd by this GUID.
constexpr const char* InitrdMediaNode = "VenMedia(5568E427-68FC-4F3D-AC74-CA555231CC68)";
constexpr const char* EntryDescription = "Debian kernel, OS stage";

std::vector<uint8_t> ParsedPath(const std::string& Text, const TemporaryDirectory& Scratch) {
  ToolRun Run = RunTool(DEVPATH_PATH, {"parse", Text}, Scratch.Path());
  EXPECT_EQ(Run.ExitCode, 0) << Text << ": " << Run.Err;
  std::vector<uint8_t> Bytes;
  std::string Error;
  EXPECT_TRUE(BytesOfHexText(Run.Out, &Bytes, &Error)) << Error;
  return Bytes;
}

std::vector<uint8_t> Ucs2Bytes(const std::string& Text) {
  std::vector<uint8_t> Bytes;
  for (char Character : Text) {
    Bytes.push_back(static_cast<uint8_t>(Character));
    Bytes.push_back(0);
  }
  Bytes.push_back(0);
  Bytes.push_back(0);
  return Bytes;
}

// The whole paths of a file path list, each with its end node.
std::vector<std::vector<uint8_t>> PathsOfList(const std::vector<uint8_t>& List) {
  std::vector<std::vector<uint8_t>> Paths;
  size_t Start = 0;
  for (size_t Offset = 0; Offset + 4 <= List.size();) {
    size_t Length = List[Offset + 2] | (List[Offset + 3] << 8);
    if (Length < 4 || Length > List.size() - Offset) break;
    bool EndOfPath = List[Offset] == 0x7F && List[Offset + 1] == 0xFF;
    Offset += Length;
    if (EndOfPath) {
      Paths.emplace_back(List.begin() + Start, List.begin() + Offset);
      Start = Offset;
    }
  }
  EXPECT_EQ(Start, List.size()) << "the list does not end with a whole path";
  return Paths;
}

TEST(LinuxOnUbootBootEntry, BootsFromBoot0000AndShowsItAsBuilt) {
  std::string Missing = MissingOsTestParts();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;

  // The partition's device path as U-Boot names it, from the probe on a disk made as the
  // second one is (MakeEspDisk writes the same partition table every time).
  std::vector<BootRecord> Probed = BootOnUboot(OsStageImages(), Scratch.Path() / "probe.img",
                                               {{{}, {BootImage::Probe}}}, ConsoleTimeout);
  std::string Partition;
  for (const ProbedDevicePath& Path : ParseProbeReport(Probed.back().Console).DevicePaths) {
    if (Path.Text.find("/HD(") != std::string::npos) Partition = Path.Text;
  }
  ASSERT_FALSE(Partition.empty()) << LastLines(Probed.back().Console, 40);

  const std::string KernelPath = Partition + "/\\" + KernelFileName;
  const std::string InitrdPath = std::string(InitrdMediaNode) + "/" + Partition + "/\\" + InitramfsFileName;
  std::vector<uint8_t> Paths = ParsedPath(KernelPath, Scratch);
  std::vector<uint8_t> Initrd = ParsedPath(InitrdPath, Scratch);
  Paths.insert(Paths.end(), Initrd.begin(), Initrd.end());
  const std::string Target = "SPLC-" + GuidText(WirelessVendorGuid);
  const std::string CommandLine = OsCommandLine(OsStart{Target}, false);
  const std::vector<uint8_t> Entry = LoadOptionBytes(
      LoadOptionActive, std::u16string(EntryDescription, EntryDescription + std::strlen(EntryDescription)), Paths,
      Ucs2Bytes(CommandLine));
  const std::vector<uint8_t> Order = {0x00, 0x00};

  OsStart Start{Target};
  Start.BootManager = true;
  BootPlan Plan = {{{"Boot0000", GlobalVariableGuid, Entry}, {"BootOrder", GlobalVariableGuid, Order}},
                   {BootImage::LockProvider, BootImage::Driver},
                   Start};
  std::vector<BootRecord> Boots = BootOnUboot(OsStageImages(), Scratch.Path() / "disk.img", {Plan}, ConsoleTimeout);
  const BootRecord& Boot = Boots.back();
  SCOPED_TRACE("the console's last lines:\n" + LastLines(Boot.Console, 60));
  ASSERT_TRUE(Boot.Os.has_value());
  std::cout << "boot manager: the boot took " << Boot.Seconds << " s, of which Linux " << Boot.Os->Seconds << " s\n";
  OsReport Linux = ParseOsReport(Boot.Os->Console);

  // The entry, the order and the entry the firmware booted, as Linux shows them.
  const OsVariable* Shown = FindOsVariable(Linux, "Boot0000", GlobalVariableGuid);
  const OsVariable* ShownOrder = FindOsVariable(Linux, "BootOrder", GlobalVariableGuid);
  const OsVariable* Current = FindOsVariable(Linux, "BootCurrent", GlobalVariableGuid);
  ASSERT_NE(Shown, nullptr);
  ASSERT_NE(ShownOrder, nullptr);
  ASSERT_NE(Current, nullptr);
  EXPECT_EQ(Shown->Attributes, 7u);
  EXPECT_EQ(HexOfBytes(Shown->Data), HexOfBytes(Entry));
  EXPECT_EQ(HexOfBytes(ShownOrder->Data), HexOfBytes(Order));
  EXPECT_EQ(HexOfBytes(Current->Data), "0000");
  // The driver ran before the boot manager: its publications are there too.
  for (const GoldenPublication& Publication : GoldenPublications(GoldenSetup::Defaults)) {
    const OsVariable* Published = FindOsVariable(Linux, Publication.Name, Publication.Guid);
    ASSERT_NE(Published, nullptr) << Publication.Name;
    EXPECT_EQ(HexOfBytes(Published->Data), HexOfBytes(Publication.Data)) << Publication.Name;
  }

  // devpath boot over the three files copied out of the console.
  std::filesystem::path Efivars = Scratch.Path() / "efivars";
  std::filesystem::create_directories(Efivars);
  for (const OsVariable* Variable : {Shown, ShownOrder, Current}) {
    WriteFileBytes(Efivars / Variable->FileName, EfivarfsFileBytes(*Variable));
  }
  ToolRun Listing = RunTool(DEVPATH_PATH, {"boot", "--efivars", Efivars.string(), "--json"}, Scratch.Path());
  ASSERT_EQ(Listing.ExitCode, 0) << Listing.Err;
  nlohmann::json Listed = nlohmann::json::parse(Listing.Out);
  SCOPED_TRACE("devpath boot --json printed:\n" + Listing.Out);
  const nlohmann::json& Entries = Listed.at("entries");
  ASSERT_EQ(Entries.size(), 1u);
  const nlohmann::json& Listed0 = Entries[0];
  EXPECT_EQ(Listed0.at("name"), "Boot0000");
  EXPECT_EQ(Listed0.at("active"), true);
  EXPECT_EQ(Listed0.at("description"), EntryDescription);
  EXPECT_EQ(Listed0.at("paths"), nlohmann::json::array({KernelPath, InitrdPath}));
  EXPECT_EQ(Listed0.at("optionalDataBytes"), Ucs2Bytes(CommandLine).size());

  // Every device path Linux shows (those of the load options) reads back through text.
  size_t RoundTripped = 0;
  for (const OsVariable& Variable : Linux.Variables) {
    if (!SameGuid(Variable.Guid, GlobalVariableGuid) || Variable.Name.size() != 8 || Variable.Name.rfind("Boot", 0) != 0 ||
        Variable.Name.find_first_not_of("0123456789ABCDEF", 4) != std::string::npos) {
      continue;
    }
    LoadOptionResult Option = DecodeLoadOptionFile(EfivarfsFileBytes(Variable));
    ASSERT_TRUE(Option.Ok) << Variable.FileName << ": " << Option.Error;
    for (const std::vector<uint8_t>& Path : PathsOfList(Option.Option.FilePathList)) {
      ToolRun Text = RunTool(DEVPATH_PATH, {"text", HexOfBytes(Path)}, Scratch.Path());
      ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
      ASSERT_FALSE(Text.Out.empty());
      std::string Line = Text.Out.substr(0, Text.Out.size() - 1);
      EXPECT_EQ(HexOfBytes(ParsedPath(Line, Scratch)), HexOfBytes(Path)) << Line;
      RoundTripped++;
    }
  }
  EXPECT_EQ(RoundTripped, 2u);
}

}  // namespace
