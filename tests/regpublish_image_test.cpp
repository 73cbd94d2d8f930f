// regpublish --image: the built regulatory.efi booted by the tool gives the same report,
// exit status and stored variables as the linked-in driver; a bad image is refused
// before the boot touches the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

#ifdef REGULATORY_EFI_PATH

namespace {

// Runs regpublish with Arguments, without a shell, and collects its output.
ToolRun RunRegpublish(const std::vector<std::string>& Arguments, const std::filesystem::path& Scratch) {
  return RunTool(REGPUBLISH_PATH, Arguments, Scratch);
}

// Puts a space before every argument, so the text can follow the program name directly. It is for
// trace messages and does no quoting.
std::string Joined(const std::vector<std::string>& Arguments) {
  std::string Text;
  for (const std::string& Argument : Arguments) Text += " " + Argument;
  return Text.empty() ? " (no arguments)" : Text;
}

// The stored variables of a store directory: file names and bytes.
std::map<std::string, std::vector<uint8_t>> StoreContents(const std::filesystem::path& Directory) {
  std::map<std::string, std::vector<uint8_t>> Contents;
  // Takes just the bytes from each snapshot, so two stores compare equal when their file names and
  // contents agree, whatever else the snapshots record.
  for (const auto& [Name, Snapshot] : SnapshotDirectory(Directory)) Contents[Name] = Snapshot.Bytes;
  return Contents;
}

TEST(RegpublishImage, BootsLikeTheLinkedInDriver) {
  TemporaryDirectory Scratch;
  // A "Setup" of the full size with the regulatory selectors set, so that settings flow
  // from the variable rather than from the defaults.
  std::vector<uint8_t> Setup(3382);
  for (size_t Index = 0; Index < Setup.size(); ++Index) Setup[Index] = static_cast<uint8_t>(7 + Index * 13);
  const std::string SetupPath = (Scratch.Path() / "setup.bin").string();
  WriteFileBytes(SetupPath, Setup);

  // The cases with --fail pick a call by its number. The two drivers can fail at the same point
  // only if they make the same calls in the same order up to there, so these rows compare the call
  // sequence as well as the results.
  const std::vector<std::vector<std::string>> Cases = {
      {},
      {"--json"},
      {"--setup", SetupPath},
      {"--setup", SetupPath, "--json"},
      {"--no-lock-protocol"},
      {"--fail", "SetVariable:3:EFI_DEVICE_ERROR"},
      {"--fail", "AllocatePool:1:EFI_OUT_OF_RESOURCES", "--json"},
      {"--fail", "any:12:EFI_WRITE_PROTECTED"},
  };
  for (const std::vector<std::string>& Arguments : Cases) {
    SCOPED_TRACE("regpublish" + Joined(Arguments));
    std::vector<std::string> WithImage = {"--image", REGULATORY_EFI_PATH};
    WithImage.insert(WithImage.end(), Arguments.begin(), Arguments.end());
    const ToolRun Linked = RunRegpublish(Arguments, Scratch.Path());
    const ToolRun Image = RunRegpublish(WithImage, Scratch.Path());
    // The runs are compared with each other, not with fixed text, so two runs refused in the same
    // way would agree. Ruling out status 2, which the tool gives for refused arguments, and empty
    // output makes sure that a real boot is compared.
    EXPECT_NE(Linked.ExitCode, 2) << Linked.Err;
    EXPECT_FALSE(Linked.Out.empty());
    EXPECT_EQ(Image.ExitCode, Linked.ExitCode);
    EXPECT_EQ(Image.Out, Linked.Out);
    EXPECT_EQ(Image.Err, Linked.Err);
  }
}

TEST(RegpublishImage, StoresTheSameVariablesAcrossTwoBoots) {
  TemporaryDirectory Scratch;
  // Each driver has its own store, kept over both boots. The second boot therefore starts from
  // what the same driver saved in the first, and neither driver can hide a missing write behind
  // the other's files.
  const std::filesystem::path LinkedStore = Scratch.Path() / "linked", ImageStore = Scratch.Path() / "image";
  for (int Boot = 1; Boot <= 2; ++Boot) {
    SCOPED_TRACE("boot " + std::to_string(Boot));
    const ToolRun Linked = RunRegpublish({"--store", LinkedStore.string()}, Scratch.Path());
    const ToolRun Image = RunRegpublish({"--image", REGULATORY_EFI_PATH, "--store", ImageStore.string()}, Scratch.Path());
    ASSERT_EQ(Linked.ExitCode, 0) << Linked.Err;
    EXPECT_EQ(Image.ExitCode, 0) << Image.Err;
    EXPECT_EQ(Image.Out, Linked.Out);
    // Two empty stores would also be equal, so the comparison below means something only once this
    // holds.
    EXPECT_FALSE(StoreContents(LinkedStore).empty());
    EXPECT_EQ(StoreContents(ImageStore), StoreContents(LinkedStore));
  }
}

TEST(RegpublishImage, RefusesABadImageBeforeTheBoot) {
  TemporaryDirectory Scratch;
  const std::vector<uint8_t> Good = ReadFileBytes(REGULATORY_EFI_PATH);
  ASSERT_GT(Good.size(), 0x100u);
  std::vector<uint8_t> Truncated(Good.begin(), Good.begin() + Good.size() / 2);
  std::vector<uint8_t> WrongSignature = Good;
  WrongSignature[0] = 'Z';
  const std::filesystem::path TruncatedPath = Scratch.Path() / "truncated.efi";
  const std::filesystem::path SignaturePath = Scratch.Path() / "signature.efi";
  WriteFileBytes(TruncatedPath, Truncated);
  WriteFileBytes(SignaturePath, WrongSignature);

  const struct {
    std::string Image;
    std::string Message;
  } Cases[] = {
      {TruncatedPath.string(), "regpublish: " + TruncatedPath.string() + ": section "},
      {SignaturePath.string(), "regpublish: " + SignaturePath.string() + ": bad DOS signature: expected \"MZ\" at offset 0\n"},
      {(Scratch.Path() / "missing.efi").string(), "regpublish: " + (Scratch.Path() / "missing.efi").string() + ": cannot read: No such file or directory\n"},
      {Scratch.Path().string(), "regpublish: " + Scratch.Path().string() + ": cannot read: not a regular file\n"},
      {"/dev/zero", "regpublish: /dev/zero: cannot read: not a regular file\n"},
  };
  const std::filesystem::path Store = Scratch.Path() / "store";
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Image);
    const ToolRun Run = RunRegpublish({"--image", Case.Image, "--store", Store.string()}, Scratch.Path());
    EXPECT_EQ(Run.ExitCode, 2);
    EXPECT_EQ(Run.Out, "");
    EXPECT_THAT(Run.Err, testing::StartsWith(Case.Message));
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
    EXPECT_TRUE(StoreContents(Store).empty()) << "a refused image must not reach the store";
  }
  const ToolRun Empty = RunRegpublish({"--image", ""}, Scratch.Path());
  EXPECT_EQ(Empty.ExitCode, 2);
  EXPECT_EQ(Empty.Err, "regpublish: option \"--image\" needs a value (see --help)\n");
}

}  // namespace

#endif
