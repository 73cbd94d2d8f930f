// The efivarfs-layout store: file names, file bytes, loading, atomic and minimal saving,
// unsafe names and malformed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/firmware/efivarfs_store.h"
#include "platform/guids.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"

namespace {

const std::string WifiSuffix = "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";

VariableStore TwoVariables() {
  VariableStore Store;
  Store[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {0x00, 0xD0, 0x07}};
  Store[VariableKey{u"BRDS", BluetoothVendorGuid}] = StoredVariable{0x80000003, {}};
  return Store;
}

TEST(EfivarfsStore, FileNamesAreNameDashLowerCaseGuid) {
  struct Row {
    std::u16string Name;
    std::string Expected;
  };
  const std::vector<Row> Rows = {
      {u"SPLC", "SPLC" + WifiSuffix},
      {u"Boot0001", "Boot0001" + WifiSuffix},
      {u"a.b c", "a.b c" + WifiSuffix},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac" + WifiSuffix},  // UTF-8, as efivarfs shows them
  };
  for (const Row& Case : Rows) {
    std::string FileName, Error;
    ASSERT_TRUE(VariableFileName(Case.Name, WirelessVendorGuid, &FileName, &Error)) << Case.Expected << ": " << Error;
    EXPECT_EQ(FileName, Case.Expected);
    VariableKey Key;
    ASSERT_TRUE(ParseVariableFileName(FileName, &Key, &Error)) << FileName << ": " << Error;
    EXPECT_TRUE(Key.Name == Case.Name && SameGuid(Key.Guid, WirelessVendorGuid)) << FileName;
  }
}

TEST(EfivarfsStore, UnsafeNamesAreRefused) {
  struct Row {
    std::u16string Name;
    const char* What;
  };
  const std::vector<Row> Rows = {
      {u"", "empty"},
      {u"a/b", "slash"},
      {u"../../etc/passwd", "parent path"},
      {u"a\\b", "backslash"},
      {std::u16string(u"a\0b", 3), "NUL"},
      {u"a\nb", "newline"},
      {u"a\x7f", "delete"},
      {u".hidden", "leading dot"},
      {u"..", "dot dot"},
      {u"\xd800", "unpaired surrogate"},
      {std::u16string(MaximumVariableFileName - 36, u'x'), "one byte too long"},
      {std::u16string(MaximumVariableFileName / 2, u'\u00e9'), "too long in UTF-8"},
  };
  for (const Row& Case : Rows) {
    std::string FileName, Error;
    EXPECT_FALSE(VariableFileName(Case.Name, WirelessVendorGuid, &FileName, &Error)) << Case.What;
    EXPECT_FALSE(Error.empty()) << Case.What;
  }
  std::string FileName, Error;
  EXPECT_TRUE(VariableFileName(std::u16string(MaximumVariableFileName - 37, u'x'), WirelessVendorGuid, &FileName, &Error));
}

TEST(EfivarfsStore, AnUnsafeNameWritesNothingAtAll) {
  TemporaryDirectory Store;
  VariableStore Variables = TwoVariables();
  Variables[VariableKey{u"../escape", WirelessVendorGuid}] = StoredVariable{7, {1}};
  std::vector<std::string> Written;
  std::string Error;
  EXPECT_FALSE(SaveEfivarfsStore(Store.Path(), {}, Variables, &Written, &Error));
  EXPECT_NE(Error.find("\"../escape\""), std::string::npos) << Error;
  EXPECT_TRUE(Written.empty());
  EXPECT_TRUE(SnapshotDirectory(Store.Path()).empty());
  EXPECT_FALSE(std::filesystem::exists(Store.Path().parent_path() / ("escape" + WifiSuffix)));
}

TEST(EfivarfsStore, SavedFilesHoldLittleEndianAttributesThenData) {
  TemporaryDirectory Store;
  std::filesystem::path Directory = Store.Path() / "created" / "here";
  std::string Error;
  std::vector<std::string> Written;
  ASSERT_TRUE(SaveEfivarfsStore(Directory, {}, TwoVariables(), &Written, &Error)) << Error;
  EXPECT_EQ(Written.size(), 2u);
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / ("SPLC" + WifiSuffix))), "0700000000D007");
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / "BRDS-42780dd5-9a7d-404c-80e4-7f7094360394")), "03000080");
  // No temporary file is left behind.
  EXPECT_EQ(SnapshotDirectory(Directory).size(), 2u);

  VariableStore Loaded;
  ASSERT_TRUE(LoadEfivarfsStore(Directory, &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded == TwoVariables());
}

TEST(EfivarfsStore, SavingWritesOnlyWhatChangedAndRemovesWhatWentAway) {
  TemporaryDirectory Store;
  std::string Error;
  VariableStore First = TwoVariables();
  First[VariableKey{u"WAND", WirelessVendorGuid}] = StoredVariable{7, {1, 2}};
  ASSERT_TRUE(SaveEfivarfsStore(Store.Path(), {}, First, nullptr, &Error)) << Error;
  auto Before = SnapshotDirectory(Store.Path());

  std::vector<std::string> Written;
  ASSERT_TRUE(SaveEfivarfsStore(Store.Path(), First, First, &Written, &Error)) << Error;
  EXPECT_TRUE(Written.empty());
  EXPECT_TRUE(SnapshotDirectory(Store.Path()) == Before);

  VariableStore Second = First;
  Second[VariableKey{u"SPLC", WirelessVendorGuid}].Data = {0x09};
  Second.erase(VariableKey{u"WAND", WirelessVendorGuid});
  ASSERT_TRUE(SaveEfivarfsStore(Store.Path(), First, Second, &Written, &Error)) << Error;
  EXPECT_EQ(Written, (std::vector<std::string>{"SPLC" + WifiSuffix, "WAND" + WifiSuffix}));
  auto After = SnapshotDirectory(Store.Path());
  EXPECT_EQ(After.count("WAND" + WifiSuffix), 0u);
  EXPECT_TRUE(After["BRDS-42780dd5-9a7d-404c-80e4-7f7094360394"] == Before["BRDS-42780dd5-9a7d-404c-80e4-7f7094360394"]);
  EXPECT_EQ(HexFromBytes(After["SPLC" + WifiSuffix].Bytes), "0700000009");
  // Replaced by rename: a new file, not the old one rewritten in place.
  EXPECT_NE(After["SPLC" + WifiSuffix].Inode, Before["SPLC" + WifiSuffix].Inode);
}

TEST(EfivarfsStore, AMissingDirectoryIsAnEmptyStore) {
  TemporaryDirectory Store;
  VariableStore Loaded = TwoVariables();
  std::string Error;
  ASSERT_TRUE(LoadEfivarfsStore(Store.Path() / "absent", &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded.empty());
  EXPECT_FALSE(std::filesystem::exists(Store.Path() / "absent"));
}

TEST(EfivarfsStore, HiddenFilesSuchAsAnInterruptedSavesAreSkipped) {
  TemporaryDirectory Store;
  WriteFileBytes(Store.Path() / ("SPLC" + WifiSuffix), {7, 0, 0, 0, 0xAA});
  WriteFileBytes(Store.Path() / (".SPLC" + WifiSuffix + ".tmp"), {7, 0});
  VariableStore Loaded;
  std::string Error;
  ASSERT_TRUE(LoadEfivarfsStore(Store.Path(), &Loaded, &Error)) << Error;
  ASSERT_EQ(Loaded.size(), 1u);
  EXPECT_EQ(HexFromBytes(Loaded.begin()->second.Data), "AA");
}

TEST(EfivarfsStore, AMalformedFileStopsTheLoadNamingItAndChangesNothing) {
  struct Row {
    std::string FileName;
    std::vector<uint8_t> Bytes;
    const char* Reason;  // part of the expected message
  };
  const std::vector<Row> Rows = {
      {"SPLC" + WifiSuffix, {7, 0, 0}, "shorter than the 4 bytes"},
      {"SPLC" + WifiSuffix, {}, "shorter than the 4 bytes"},
      {"SPLC", {7, 0, 0, 0}, "not Name-guid"},
      {"SPLC-92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", {7, 0, 0, 0}, "lower-case GUID"},
      {"SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aeg", {7, 0, 0, 0}, "lower-case GUID"},
      {"SPLC_92daaf2f-c02b-455b-b2ec-f5a3594f4aea", {7, 0, 0, 0}, "not Name-guid"},
      {WifiSuffix, {7, 0, 0, 0}, "not Name-guid"},
      {"\xff\xfe" + WifiSuffix, {7, 0, 0, 0}, "UTF-8"},
      {"a\nb" + WifiSuffix, {7, 0, 0, 0}, "control character"},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.FileName);
    TemporaryDirectory Store;
    WriteFileBytes(Store.Path() / ("WAND" + WifiSuffix), {7, 0, 0, 0, 1});
    WriteFileBytes(Store.Path() / Case.FileName, Case.Bytes);
    auto Before = SnapshotDirectory(Store.Path());
    VariableStore Loaded = TwoVariables();
    std::string Error;
    EXPECT_FALSE(LoadEfivarfsStore(Store.Path(), &Loaded, &Error));
    EXPECT_NE(Error.find("store file"), std::string::npos) << Error;
    EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
    EXPECT_EQ(Error.find('\n'), std::string::npos) << Error;  // one line, even for a newline in the name
    EXPECT_TRUE(Loaded == TwoVariables());
    EXPECT_TRUE(SnapshotDirectory(Store.Path()) == Before);
  }
}

TEST(EfivarfsStore, LinksDirectoriesAndNonDirectoriesAreRefused) {
  TemporaryDirectory Store;
  std::string Error;
  VariableStore Loaded;

  WriteFileBytes(Store.Path() / "outside", {7, 0, 0, 0, 0x55});
  std::filesystem::create_directory(Store.Path() / "store");
  std::filesystem::create_symlink(Store.Path() / "outside", Store.Path() / "store" / ("SPLC" + WifiSuffix));
  EXPECT_FALSE(LoadEfivarfsStore(Store.Path() / "store", &Loaded, &Error));
  EXPECT_NE(Error.find("symbolic link"), std::string::npos) << Error;

  std::filesystem::remove(Store.Path() / "store" / ("SPLC" + WifiSuffix));
  std::filesystem::create_directory(Store.Path() / "store" / ("WAND" + WifiSuffix));
  EXPECT_FALSE(LoadEfivarfsStore(Store.Path() / "store", &Loaded, &Error));
  EXPECT_NE(Error.find("not a regular file"), std::string::npos) << Error;

  EXPECT_FALSE(LoadEfivarfsStore(Store.Path() / "outside", &Loaded, &Error));
  EXPECT_NE(Error.find("not a directory"), std::string::npos) << Error;
}

TEST(EfivarfsStore, ASaveReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  TemporaryDirectory Store;
  WriteFileBytes(Store.Path() / "outside", {1, 2, 3});
  std::filesystem::create_directory(Store.Path() / "store");
  std::filesystem::create_symlink(Store.Path() / "outside", Store.Path() / "store" / ("SPLC" + WifiSuffix));
  std::string Error;
  ASSERT_TRUE(SaveEfivarfsStore(Store.Path() / "store", {}, TwoVariables(), nullptr, &Error)) << Error;
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Store.Path() / "outside")), "010203");
  EXPECT_FALSE(std::filesystem::is_symlink(Store.Path() / "store" / ("SPLC" + WifiSuffix)));
}

}  // namespace
