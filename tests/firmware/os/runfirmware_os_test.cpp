// runfirmware --os as a user runs it: the eleven as Linux read them beside the probe's,
// and the one line for OS files that are not there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "tests/firmware/os/os_stage.h"
#include "tests/support/golden_publications.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

// The vendor column's text for a publication's GUID.
std::string VendorOf(const GoldenPublication& Publication) {
  return SameGuid(Publication.Guid, BluetoothVendorGuid) ? "Bluetooth" : "Wi-Fi";
}

// The rows of the table under "Linux (efivarfs, ...)": name, vendor, attributes, size,
// agreement with the probe, data; up to the first line that is not one.
std::vector<std::vector<std::string>> LinuxRows(const std::string& Out) {
  std::vector<std::vector<std::string>> Rows;
  size_t Start = Out.find("\nLinux (efivarfs");
  if (Start == std::string::npos) return Rows;
  std::istringstream Lines(Out.substr(Start + 1));
  std::string Line;
  std::getline(Lines, Line);  // the title
  std::getline(Lines, Line);  // the column names
  while (std::getline(Lines, Line)) {
    std::istringstream Words(Line);
    std::vector<std::string> Row;
    for (std::string Word; Words >> Word;) Row.push_back(Word);
    if (Row.size() != 6) break;
    Rows.push_back(Row);
  }
  return Rows;
}

TEST(RunfirmwareOs, PrintsWhatLinuxReadBesideTheProbe) {
  std::string Missing = MissingOsTestParts();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", REGULATORY_IMAGE_DIR, "--os"}, Scratch.Path());
  SCOPED_TRACE(Run.Out + Run.Err);
  EXPECT_EQ(Run.ExitCode, 0);
  std::vector<std::vector<std::string>> Rows = LinuxRows(Run.Out);
  const std::vector<GoldenPublication>& Golden = GoldenPublications(GoldenSetup::Defaults);
  ASSERT_EQ(Rows.size(), Golden.size());
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    SCOPED_TRACE(PublicationName(Golden[Index].Name, Golden[Index].Guid));
    EXPECT_EQ(Rows[Index][0], Golden[Index].Name);
    EXPECT_EQ(Rows[Index][1], VendorOf(Golden[Index]));
    EXPECT_EQ(Rows[Index][2], "0x7");
    EXPECT_EQ(Rows[Index][3], std::to_string(Golden[Index].Data.size()));
    EXPECT_EQ(Rows[Index][4], "same");
    EXPECT_EQ(Rows[Index][5], HexOfBytes(Golden[Index].Data));
  }
  EXPECT_NE(Run.Out.find("\nWrite from Linux to SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea: refused: "),
            std::string::npos);
}

// --os --json, with the patterned "Setup": the "linux" object says what the table says,
// each of the eleven with the golden bytes and agreeing with the probe, and the write
// from Linux refused.
TEST(RunfirmwareOs, JsonCarriesWhatLinuxReadWithASetup) {
  std::string Missing = MissingOsTestParts();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  WriteFileBytes(Scratch.Path() / "Setup.bin", PatternedSetup(3382));
  ToolRun Run = RunTool(RUNFIRMWARE_PATH,
                        {"--images", REGULATORY_IMAGE_DIR, "--os", "--json", "--setup",
                         (Scratch.Path() / "Setup.bin").string()},
                        Scratch.Path());
  SCOPED_TRACE(Run.Out + Run.Err);
  EXPECT_EQ(Run.ExitCode, 0);
  const nlohmann::json Report = nlohmann::json::parse(Run.Out, nullptr, false);
  ASSERT_TRUE(Report.is_object());
  EXPECT_EQ(Report["setupBytes"], 3382);
  const nlohmann::json& Linux = Report["linux"];
  ASSERT_TRUE(Linux.is_object());
  EXPECT_TRUE(Linux["seconds"].is_number());
  const std::vector<GoldenPublication>& Golden = GoldenPublications(GoldenSetup::Patterned);
  ASSERT_EQ(Linux["variables"].size(), Golden.size());
  for (size_t Index = 0; Index < Golden.size(); Index++) {
    SCOPED_TRACE(PublicationName(Golden[Index].Name, Golden[Index].Guid));
    EXPECT_EQ(Linux["variables"][Index],
              nlohmann::json({{"name", Golden[Index].Name},
                              {"vendor", VendorOf(Golden[Index])},
                              {"guid", GuidText(Golden[Index].Guid)},
                              {"attributes", 7},
                              {"size", Golden[Index].Data.size()},
                              {"data", HexOfBytes(Golden[Index].Data)},
                              {"sameAsProbe", true}}));
  }
  EXPECT_EQ(Linux["write"]["target"], "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
  EXPECT_EQ(Linux["write"]["refused"], true);
  ASSERT_TRUE(Linux["write"]["error"].is_string());
  EXPECT_NE(Linux["write"]["error"].get<std::string>().find("Read-only file system"), std::string::npos);
}

// An OS file that is missing, no regular file, or a link whose status cannot be learned
// is bad input, refused before the boot in one line (a link loop used to abort the tool,
// a folder to fail the boot as if the firmware could not run).
TEST(RunfirmwareOs, RefusesAMissingOrUnreadableOsFileAsBadInput) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  // The images are there (runfirmware reads them before it looks for the OS files).
  for (const char* Image : {"regulatory.efi", "lock_provider.efi", "probe.efi"}) {
    WriteFileBytes(Scratch.Path() / Image, {0x4D, 0x5A});
  }
  const std::filesystem::path Kernel = Scratch.Path() / "os_stage/kernel/current/vmlinuz";
  const struct {
    const char* What;
    std::function<void()> Make;
    std::string Error;
  } Rows[] = {
      {"missing", [] {},
       Kernel.string() + " not found; cmake --build --preset default --target os_stage makes the OS stage's files"},
      {"a folder", [&] { std::filesystem::create_directories(Kernel); }, Kernel.string() + ": not a regular file"},
      {"a link to itself", [&] {
         std::filesystem::create_directories(Kernel.parent_path());
         std::filesystem::create_symlink(Kernel.filename(), Kernel);
       },
       Kernel.string() + ": Too many levels of symbolic links"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.What);
    std::filesystem::remove_all(Scratch.Path() / "os_stage");
    Row.Make();
    ToolRun Run = RunTool(RUNFIRMWARE_PATH, {"--images", Scratch.Path().string(), "--os"}, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 2);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, "runfirmware: --os: " + Row.Error + "\n");
  }
}

}  // namespace
