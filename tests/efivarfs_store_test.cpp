// The efivarfs-layout store: file names, file bytes, loading, atomic and minimal saving,
// unsafe names and malformed files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/guid_text.h"
#include "host/firmware/efivarfs_store.h"
#include "platform/guids.h"
#include "tests/support/store_lock_holder.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"

namespace {

// Exercises loading, locking and saving of the variable store against real temporary directories,
// then checks file bytes, names, inodes, modes and error text. A save takes a held lock, the store
// as it was and the store as it should be, and touches only the differences between the two.
// Loading needs no lock and fills its output only on success. Most cases build on TwoVariables and
// compare directory snapshots taken before and after a call. Tests that swap in a failing system
// call put the original back before they check results.
const std::string WifiSuffix = "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";

// The store at Directory, locked for one save (created when missing).
EfivarfsStoreLock Locked(const std::filesystem::path& Directory) {
  EfivarfsStoreLock Lock;
  std::string Error;
  EXPECT_EQ(LockEfivarfsStore(Directory, &Lock, &Error), EfivarfsLockOutcome::Locked) << Error;
  return Lock;
}

// The pair covers two edge cases: SPLC has data starting with a zero byte, and BRDS has no data at
// all but an attribute word with its top bit set. Both must survive a save and a load unchanged.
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
      {u"a\u00a0", "a\xc2\xa0" + WifiSuffix},                       // the first character past C1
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
      {u"a\u0085b", "C1 next line"},
      {u"\u009b" u"2J", "C1 control sequence introducer"},
      {u"a\u0080", "first C1"},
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
  // The two good variables stay in the store beside the bad one, so the checks below prove that
  // names are validated before the first file is written, not one by one during the save.
  Variables[VariableKey{u"../escape", WirelessVendorGuid}] = StoredVariable{7, {1}};
  std::vector<std::string> Written;
  std::string Error;
  EXPECT_FALSE(SaveEfivarfsStore(Locked(Store.Path()), {}, Variables, &Written, &Error));
  EXPECT_NE(Error.find("\"../escape\""), std::string::npos) << Error;
  EXPECT_TRUE(Written.empty());
  EXPECT_TRUE(SnapshotDirectory(Store.Path()).empty());
  // Joined to the store path unchecked, the name would have climbed one level and landed here.
  EXPECT_FALSE(std::filesystem::exists(Store.Path().parent_path() / ("escape" + WifiSuffix)));
}

TEST(EfivarfsStore, SavedFilesHoldLittleEndianAttributesThenData) {
  TemporaryDirectory Store;
  // Neither directory level exists yet; taking the lock creates both.
  std::filesystem::path Directory = Store.Path() / "created" / "here";
  std::string Error;
  std::vector<std::string> Written;
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Directory), {}, TwoVariables(), &Written, &Error)) << Error;
  EXPECT_EQ(Written.size(), 2u);
  // Attributes 7 become 07 00 00 00, followed by the data bytes 00 D0 07.
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / ("SPLC" + WifiSuffix))), "0700000000D007");
  // 0x80000003 is stored lowest byte first as 03 00 00 80. With no data the file is just these 4
  // bytes, which is the shortest file that loads.
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / "BRDS-42780dd5-9a7d-404c-80e4-7f7094360394")), "03000080");
  // No temporary file is left behind.
  EXPECT_EQ(SnapshotDirectory(Directory).size(), 2u);

  VariableStore Loaded;
  ASSERT_TRUE(LoadEfivarfsStore(Directory, &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded == TwoVariables());
}

// A save whose renames cannot be synced to the disk fails, naming the store: the files
// are already written (and listed), but the save is not reported as done.
int FailingSync(int) {
  // The error text is taken from errno, so EIO is what produces the "Input/output error" checked
  // in the test below.
  errno = EIO;
  return -1;
}

TEST(EfivarfsStore, ASaveWhoseDirectoryCannotBeSyncedFails) {
  TemporaryDirectory Store;
  std::string Error;
  std::vector<std::string> Written;
  EfivarfsSyncCall Original = SetEfivarfsSyncCall(FailingSync);
  const bool Saved = SaveEfivarfsStore(Locked(Store.Path()), {}, TwoVariables(), &Written, &Error);
  // The replacement outlives the test unless undone, so it is taken back before the checks; a
  // failing ASSERT returns early and would leave it active for later tests.
  SetEfivarfsSyncCall(Original);
  EXPECT_FALSE(Saved);
  EXPECT_EQ(Error.rfind("cannot sync \"", 0), 0u) << Error;
  EXPECT_NE(Error.find("Input/output error"), std::string::npos) << Error;
  EXPECT_EQ(Error.find('\n'), std::string::npos) << Error;
  EXPECT_EQ(Written.size(), 2u);
  // The load shows that the files are complete although the save failed: the sync error came after
  // they had been put in place.
  VariableStore Loaded;
  ASSERT_TRUE(LoadEfivarfsStore(Store.Path(), &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded == TwoVariables());
}

// Equal data under other attributes is a change: the file holds the attributes too.
TEST(EfivarfsStore, AnAttributesOnlyChangeIsRewritten) {
  TemporaryDirectory Store;
  VariableStore Before;
  Before[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {0x00, 0xD0}};
  std::string Error;
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path()), {}, Before, nullptr, &Error)) << Error;
  VariableStore After = Before;
  After.begin()->second.Attributes = 3;
  std::vector<std::string> Written;
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path()), Before, After, &Written, &Error)) << Error;
  EXPECT_EQ(Written, std::vector<std::string>{"SPLC" + WifiSuffix});
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Store.Path() / ("SPLC" + WifiSuffix))), "0300000000D0");
}

TEST(EfivarfsStore, SavingWritesOnlyWhatChangedAndRemovesWhatWentAway) {
  TemporaryDirectory Store;
  std::string Error;
  VariableStore First = TwoVariables();
  First[VariableKey{u"WAND", WirelessVendorGuid}] = StoredVariable{7, {1, 2}};
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path()), {}, First, nullptr, &Error)) << Error;
  auto Before = SnapshotDirectory(Store.Path());

  std::vector<std::string> Written;
  // The same store is passed as old and new, so there is no difference to write. The equal
  // snapshot also rules out a rewrite with identical bytes.
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path()), First, First, &Written, &Error)) << Error;
  EXPECT_TRUE(Written.empty());
  EXPECT_TRUE(SnapshotDirectory(Store.Path()) == Before);

  VariableStore Second = First;
  // Only the data is replaced and attributes 7 stay, hence 07 00 00 00 09 in the file below.
  Second[VariableKey{u"SPLC", WirelessVendorGuid}].Data = {0x09};
  Second.erase(VariableKey{u"WAND", WirelessVendorGuid});
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path()), First, Second, &Written, &Error)) << Error;
  // The list names removed files as well as written ones: SPLC was changed and WAND was deleted.
  // BRDS is the same in both stores and does not appear.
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
  // Starts out filled so that the test can tell a load that empties its output from one that
  // merely leaves it alone.
  VariableStore Loaded = TwoVariables();
  std::string Error;
  ASSERT_TRUE(LoadEfivarfsStore(Store.Path() / "absent", &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded.empty());
  // Loading never creates the directory here; that is left to the lock.
  EXPECT_FALSE(std::filesystem::exists(Store.Path() / "absent"));
}

TEST(EfivarfsStore, HiddenFilesSuchAsAnInterruptedSavesAreSkipped) {
  TemporaryDirectory Store;
  WriteFileBytes(Store.Path() / ("SPLC" + WifiSuffix), {7, 0, 0, 0, 0xAA});
  // Two bytes are too few for the attribute word, so the load would fail if it tried to read this
  // file instead of skipping it.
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
      {"a\xc2\x9f" + WifiSuffix, {7, 0, 0, 0}, "control character"},  // U+009F, the last C1
      // Valid UTF-8 beyond U+FFFF is named as such; malformed 4-byte forms are not UTF-8.
      {"\xf0\x9f\x98\x80" + WifiSuffix, {7, 0, 0, 0}, "holds U+1F600, outside what UCS-2 can hold"},
      {"a\xf4\x8f\xbf\xbf" + WifiSuffix, {7, 0, 0, 0}, "holds U+10FFFF, outside what UCS-2 can hold"},
      {"\xf0\x8f\xbf\xbf" + WifiSuffix, {7, 0, 0, 0}, "not valid UTF-8"},   // overlong
      {"\xf4\x90\x80\x80" + WifiSuffix, {7, 0, 0, 0}, "not valid UTF-8"},   // beyond U+10FFFF
      {"\xf0\x9f\x98" + WifiSuffix, {7, 0, 0, 0}, "not valid UTF-8"},        // cut short
      {"a\xed\xa0\x80" + WifiSuffix, {7, 0, 0, 0}, "not valid UTF-8"},      // an encoded surrogate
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

  // The link's target is itself a well-formed variable file, so the refusal can only come from its
  // being reached through a link.
  WriteFileBytes(Store.Path() / "outside", {7, 0, 0, 0, 0x55});
  std::filesystem::create_directory(Store.Path() / "store");
  std::filesystem::create_symlink(Store.Path() / "outside", Store.Path() / "store" / ("SPLC" + WifiSuffix));
  EXPECT_FALSE(LoadEfivarfsStore(Store.Path() / "store", &Loaded, &Error));
  EXPECT_NE(Error.find("symbolic link"), std::string::npos) << Error;

  // The link has to go first, or the next load could still fail because of it and say nothing
  // about the directory.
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
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Store.Path() / "store"), {}, TwoVariables(), nullptr, &Error)) << Error;
  // The rename replaces the directory entry, which is the link itself, so the target keeps its
  // bytes.
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Store.Path() / "outside")), "010203");
  EXPECT_FALSE(std::filesystem::is_symlink(Store.Path() / "store" / ("SPLC" + WifiSuffix)));
}

// Every stat(2) failure but ENOENT refuses the store; none of them may count as "missing",
// which would boot on an empty store and save defaults over the real one.
int FailingStatErrno = 0;
int FailingStat(const char*, struct stat*) {
  errno = FailingStatErrno;
  return -1;
}

TEST(EfivarfsStore, AFailedStatOfTheStoreRefusesItAndCreatesNothing) {
  struct Row {
    int Errno;
    const char* Text;
  };
  const std::vector<Row> Rows = {
      {EIO, "Input/output error"},       {EACCES, "Permission denied"},
      {ELOOP, "Too many levels"},        {ENAMETOOLONG, "File name too long"},
      {ENOTDIR, "Not a directory"},      {ENOMEM, "Cannot allocate memory"},
  };
  TemporaryDirectory Store;
  WriteFileBytes(Store.Path() / ("SPLC" + WifiSuffix), {7, 0, 0, 0, 0xAA});
  const auto Before = SnapshotDirectory(Store.Path());
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Text);
    FailingStatErrno = Case.Errno;
    EfivarfsStatCall Original = SetEfivarfsStatCall(FailingStat);
    VariableStore Loaded = TwoVariables();
    std::string LoadError, LockError;
    EfivarfsStoreLock Lock;
    const bool LoadOk = LoadEfivarfsStore(Store.Path(), &Loaded, &LoadError);
    const bool LockOk = LockEfivarfsStore(Store.Path() / "absent", &Lock, &LockError) != EfivarfsLockOutcome::Refused;
    SetEfivarfsStatCall(Original);
    EXPECT_FALSE(LoadOk);
    EXPECT_FALSE(LockOk);
    EXPECT_FALSE(Lock.Held());
    for (const std::string& Error : {LoadError, LockError}) {
      EXPECT_EQ(Error.rfind("store \"", 0), 0u) << Error;
      EXPECT_NE(Error.find(Case.Text), std::string::npos) << Error;
      EXPECT_EQ(Error.find('\n'), std::string::npos) << Error;
    }
    EXPECT_TRUE(Loaded == TwoVariables());
    EXPECT_FALSE(std::filesystem::exists(Store.Path() / "absent"));
    EXPECT_TRUE(SnapshotDirectory(Store.Path()) == Before);
  }
  // ENOENT, and only that, is a missing store.
  FailingStatErrno = ENOENT;
  EfivarfsStatCall Original = SetEfivarfsStatCall(FailingStat);
  VariableStore Loaded = TwoVariables();
  std::string Error;
  EXPECT_TRUE(LoadEfivarfsStore(Store.Path() / "absent", &Loaded, &Error)) << Error;
  SetEfivarfsStatCall(Original);
  EXPECT_TRUE(Loaded.empty());
}

// The same rule on real paths whose status cannot be learned or that point nowhere.
TEST(EfivarfsStore, ALinkToNothingALoopOrAnOverlongNameIsNoMissingStore) {
  TemporaryDirectory Work;
  const std::filesystem::path Root = Work.Path();
  PlantUnusablePaths(Root);
  struct Row {
    std::filesystem::path Store;
    const char* Text;
  };
  const std::vector<Row> Rows = {
      {Root / "dangling", "a symbolic link to nothing"},
      {Root / "loop-a", "Too many levels of symbolic links"},
      {Root / std::string(300, 'x'), "File name too long"},
      {Root / "plain" / "store", "Not a directory"},
      {Root / "plain", "not a directory"},
  };
  const auto Before = SnapshotDirectory(Root);
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Text);
    VariableStore Loaded;
    std::string Error;
    EXPECT_FALSE(LoadEfivarfsStore(Case.Store, &Loaded, &Error));
    EXPECT_NE(Error.find(Case.Text), std::string::npos) << Error;
    EfivarfsStoreLock Lock;
    EXPECT_EQ(LockEfivarfsStore(Case.Store, &Lock, &Error), EfivarfsLockOutcome::Refused);
    EXPECT_NE(Error.find(Case.Text), std::string::npos) << Error;
  }
  EXPECT_FALSE(std::filesystem::exists(Root / "nowhere"));
  EXPECT_TRUE(SnapshotDirectory(Root) == Before);
}

TEST(EfivarfsStore, TheLockIsExclusiveAndGoesWithItsHolder) {
  TemporaryDirectory Work;
  const std::filesystem::path Directory = Work.Path() / "new" / "store";
  auto TryLock = [&] {
    const int Other = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(Other, 0);
    const bool Got = flock(Other, LOCK_EX | LOCK_NB) == 0;
    close(Other);
    return Got;
  };
  {
    EfivarfsStoreLock Lock;
    std::string Error;
    ASSERT_EQ(LockEfivarfsStore(Directory, &Lock, &Error), EfivarfsLockOutcome::Locked) << Error;  // created, parents too
    EXPECT_TRUE(std::filesystem::is_directory(Directory));
    EXPECT_FALSE(TryLock());
    EfivarfsStoreLock Moved = std::move(Lock);
    EXPECT_FALSE(Lock.Held());
    EXPECT_TRUE(Moved.Held());
    EXPECT_FALSE(TryLock());
  }
  EXPECT_TRUE(TryLock());
  EXPECT_TRUE(SnapshotDirectory(Directory).empty());  // the lock itself leaves no file
}

// A stand-in for another process that moves the store away and makes a new one at its
// path, or retargets the link the store is reached by, while a run waits for the lock.
std::filesystem::path SwapFrom, SwapAside, SwapLinkTarget;
void MoveStoreAside(const std::filesystem::path& Directory) {
  std::filesystem::rename(Directory, SwapAside);
  std::filesystem::create_directory(Directory);
}
void RetargetStoreLink(const std::filesystem::path& Directory) {
  const std::filesystem::path Link = Directory.parent_path() / "new-link";
  std::filesystem::create_directory_symlink(SwapLinkTarget, Link);
  std::filesystem::rename(Link, Directory);  // the link changes in one step, as `ln -sfn` plus `mv -T` does
}

TEST(EfivarfsStore, AStoreMovedOrRetargetedWhileARunWaitedIsRefused) {
  struct Row {
    const char* What;
    EfivarfsLockedHook Swap;
    bool ThroughLink;
  };
  const std::vector<Row> Rows = {
      {"moved aside, a new directory made in its place", MoveStoreAside, false},
      {"the link it is reached by retargeted", RetargetStoreLink, true},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.What);
    TemporaryDirectory Work;
    const std::filesystem::path Real = Work.Path() / "real";
    std::filesystem::create_directory(Real);
    WriteFileBytes(Real / ("SPLC" + WifiSuffix), {7, 0, 0, 0, 0xAA});
    SwapLinkTarget = Work.Path() / "other";
    std::filesystem::create_directory(SwapLinkTarget);
    SwapAside = Work.Path() / "aside";
    std::filesystem::path Store = Real;
    if (Case.ThroughLink) {
      Store = Work.Path() / "link";
      std::filesystem::create_directory_symlink(Real, Store);
    }
    EfivarfsLockedHook Original = SetEfivarfsLockedHook(Case.Swap);
    EfivarfsStoreLock Lock;
    std::string Error;
    const EfivarfsLockOutcome Outcome = LockEfivarfsStore(Store, &Lock, &Error);
    SetEfivarfsLockedHook(Original);
    EXPECT_EQ(Outcome, EfivarfsLockOutcome::Refused);
    EXPECT_FALSE(Lock.Held());
    EXPECT_EQ(Error, "store \"" + Store.string() +
                         "\" was moved or replaced while this run waited for its lock; nothing was loaded or saved");
    // Neither directory was written.
    const std::filesystem::path Old = Case.ThroughLink ? Real : SwapAside;
    EXPECT_EQ(HexFromBytes(ReadFileBytes(Old / ("SPLC" + WifiSuffix))), "07000000AA");
    EXPECT_EQ(SnapshotDirectory(Old).size(), 1u);
    EXPECT_TRUE(SnapshotDirectory(Store).empty());
  }
}

// The check after the lock: a path that no longer exists was moved away; a path whose
// status cannot be learned is refused with the reason, not taken for the same store.
int StatCallsBeforeFailing = 0;
int StatFailingErrno = 0;
int StatFailingLater(const char* Path, struct stat* Status) {
  if (StatCallsBeforeFailing-- > 0) return stat(Path, Status);
  errno = StatFailingErrno;
  return -1;
}

TEST(EfivarfsStore, APathThatCannotBeCheckedAfterTheLockIsRefused) {
  const std::vector<std::pair<int, std::string>> Rows = {
      {ENOENT, " was moved or replaced while this run waited for its lock; nothing was loaded or saved"},
      {EIO, ": Input/output error"},
      {EACCES, ": Permission denied"},
  };
  for (const auto& [Errno, Reason] : Rows) {
    SCOPED_TRACE(Errno);
    TemporaryDirectory Store;
    StatCallsBeforeFailing = 1;  // the look before the lock succeeds, the check after it fails
    StatFailingErrno = Errno;
    EfivarfsStatCall Original = SetEfivarfsStatCall(StatFailingLater);
    EfivarfsStoreLock Lock;
    std::string Error;
    const EfivarfsLockOutcome Outcome = LockEfivarfsStore(Store.Path(), &Lock, &Error);
    SetEfivarfsStatCall(Original);
    EXPECT_EQ(Outcome, EfivarfsLockOutcome::Refused);
    EXPECT_FALSE(Lock.Held());
    EXPECT_EQ(Error, "store \"" + Store.Path().string() + "\"" + Reason);
  }
}

// Once a run holds the lock, its load and save reach the directory it locked, through the
// lock's descriptor, even when the path comes to name another directory.
TEST(EfivarfsStore, LoadAndSaveGoThroughTheLockedDirectory) {
  TemporaryDirectory Work;
  const std::filesystem::path Store = Work.Path() / "store";
  std::filesystem::create_directory(Store);
  WriteFileBytes(Store / ("SPLC" + WifiSuffix), {7, 0, 0, 0, 0xAA});
  EfivarfsStoreLock Lock = Locked(Store);
  ASSERT_TRUE(Lock.Held());
  std::filesystem::rename(Store, Work.Path() / "moved");
  std::filesystem::create_directory(Store);
  WriteFileBytes(Store / ("WAND" + WifiSuffix), {7, 0, 0, 0, 0xBB});

  VariableStore Loaded;
  std::string Error;
  ASSERT_TRUE(LoadEfivarfsStore(Lock, &Loaded, &Error)) << Error;
  ASSERT_EQ(Loaded.size(), 1u);
  EXPECT_TRUE(Loaded.begin()->first == (VariableKey{u"SPLC", WirelessVendorGuid}));
  EXPECT_EQ(HexFromBytes(Loaded.begin()->second.Data), "AA");

  VariableStore After = Loaded;
  After.begin()->second.Data = {0xCC};
  ASSERT_TRUE(SaveEfivarfsStore(Lock, Loaded, After, nullptr, &Error)) << Error;
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Work.Path() / "moved" / ("SPLC" + WifiSuffix))), "07000000CC");
  EXPECT_EQ(SnapshotDirectory(Store).size(), 1u);  // only the WAND file planted there
  EXPECT_EQ(SnapshotDirectory(Store).count("WAND" + WifiSuffix), 1u);
}

// A failed stat of a variable file being replaced refuses the save for that file, whatever
// the error, instead of treating the file as new and widening its mode.
int FailingFileStatErrno = 0;
int FailingFileStat(int, const char*, struct stat*, int) {
  errno = FailingFileStatErrno;
  return -1;
}

TEST(EfivarfsStore, AFailedStatOfAVariableFileRefusesToReplaceIt) {
  for (int Errno : {EIO, EACCES, ENOMEM, EOVERFLOW}) {
    SCOPED_TRACE(std::strerror(Errno));
    TemporaryDirectory Store;
    const std::filesystem::path Splc = Store.Path() / ("SPLC" + WifiSuffix);
    WriteFileBytes(Splc, {7, 0, 0, 0, 1});
    ASSERT_EQ(chmod(Splc.c_str(), 0600), 0);
    VariableStore Before;
    Before[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {1}};
    VariableStore After = Before;
    After.begin()->second.Data = {2};
    FailingFileStatErrno = Errno;
    EfivarfsFileStatCall Original = SetEfivarfsFileStatCall(FailingFileStat);
    std::vector<std::string> Written;
    std::string Error;
    const bool Saved = SaveEfivarfsStore(Locked(Store.Path()), Before, After, &Written, &Error);
    SetEfivarfsFileStatCall(Original);
    EXPECT_FALSE(Saved);
    EXPECT_EQ(Error, "cannot write \"" + Splc.string() + "\": its mode cannot be learned: " + std::strerror(Errno));
    EXPECT_TRUE(Written.empty());
    struct stat Status;
    ASSERT_EQ(stat(Splc.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0600u);
    EXPECT_EQ(HexFromBytes(ReadFileBytes(Splc)), "0700000001");
    EXPECT_EQ(SnapshotDirectory(Store.Path()).size(), 1u);  // no temporary file either
  }
}

TEST(EfivarfsStore, AWaitNamesTheHolderOnceAndARunOutWaitGivesUp) {
  TemporaryDirectory Store;
  StoreLockHolder Holder(Store.Path());
  ASSERT_GT(Holder.Pid(), 0);
  const std::string Named = "store \"" + Store.Path().string() + "\"";
  const std::string Process = "process " + std::to_string(Holder.Pid());

  std::vector<std::string> Notices;
  EfivarfsLockWait Wait;
  Wait.Limit = std::chrono::milliseconds(300);
  Wait.NoticeAfter = std::chrono::milliseconds(50);
  Wait.Notice = [&](const std::string& Line) { Notices.push_back(Line); };
  EfivarfsStoreLock Lock;
  std::string Error;
  EXPECT_EQ(LockEfivarfsStore(Store.Path(), &Lock, &Error, Wait), EfivarfsLockOutcome::TimedOut);
  EXPECT_FALSE(Lock.Held());
  EXPECT_EQ(Notices, std::vector<std::string>{Named + " is locked by " + Process + "; waiting for it"});
  EXPECT_EQ(Error, Named + " is still locked by " + Process + " after waiting 0.3 s");

  // A wait of 0 tries once.
  Wait.Limit = std::chrono::milliseconds(0);
  Notices.clear();
  EXPECT_EQ(LockEfivarfsStore(Store.Path(), &Lock, &Error, Wait), EfivarfsLockOutcome::TimedOut);
  EXPECT_TRUE(Notices.empty());
  EXPECT_EQ(Error, Named + " is still locked by " + Process + " after waiting 0 s");

  // Without a limit the run waits past the notice until the holder lets go (here: the
  // notice itself ends the holder).
  Wait.Limit.reset();
  Notices.clear();
  Wait.Notice = [&](const std::string& Line) {
    Notices.push_back(Line);
    Holder.Kill();
  };
  EXPECT_EQ(LockEfivarfsStore(Store.Path(), &Lock, &Error, Wait), EfivarfsLockOutcome::Locked) << Error;
  EXPECT_TRUE(Lock.Held());
  EXPECT_EQ(Notices.size(), 1u);
}

TEST(EfivarfsStore, TheHolderIsTheFlockLineOfTheLockedFile) {
  const dev_t Device = makedev(0xfe, 0x01);
  struct Row {
    const char* What;
    std::string Locks;
    long Expected;
  };
  const std::vector<Row> Rows = {
      {"the holder", "1: FLOCK  ADVISORY  WRITE 4321 fe:01:12345 0 EOF\n", 4321},
      {"among others, a waiter before it",
       "1: POSIX  ADVISORY  WRITE 11 fe:01:12345 0 EOF\n"
       "2: -> FLOCK  ADVISORY  WRITE 22 fe:01:12345 0 EOF\n"
       "3: FLOCK  ADVISORY  WRITE 33 fe:01:99 0 EOF\n"
       "4: FLOCK  ADVISORY  WRITE 44 fe:01:12345 0 EOF",
       44},
      {"only a fcntl lock", "1: POSIX  ADVISORY  WRITE 11 fe:01:12345 0 EOF\n", 0},
      {"another device", "1: FLOCK  ADVISORY  WRITE 4321 fe:02:12345 0 EOF\n", 0},
      {"an inode that only starts alike", "1: FLOCK  ADVISORY  WRITE 4321 fe:01:123456 0 EOF\n", 0},
      {"a pid of 0 (outside this pid namespace)", "1: FLOCK  ADVISORY  WRITE 0 fe:01:12345 0 EOF\n", 0},
      {"a cut line", "1: FLOCK  ADVISORY  WRITE 4321", 0},
      {"nothing", "", 0},
  };
  for (const Row& Case : Rows) {
    EXPECT_EQ(FlockHolder(Case.Locks, Device, 12345), Case.Expected) << Case.What;
  }
}

TEST(EfivarfsStore, ASaveRemovesLeftoverTemporaryFilesButNothingElseNamedLikeThem) {
  TemporaryDirectory Store;
  const std::filesystem::path Directory = Store.Path();
  WriteFileBytes(Directory / (".SPLC" + WifiSuffix + ".tmp"), {});            // an older run's name
  WriteFileBytes(Directory / (".WAND" + WifiSuffix + ".Ab12Cd34.tmp"), {7});  // a killed run's
  std::filesystem::create_directory(Directory / (".BRDS-42780dd5-9a7d-404c-80e4-7f7094360394.tmp"));
  // The link and the directory above have names that fit the temporary pattern, but they are not
  // regular files, so the cleanup must leave them.
  std::filesystem::create_symlink(Directory / "elsewhere", Directory / ".link.tmp");
  WriteFileBytes(Directory / ".keep", {1});
  std::string Error;
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Directory), {}, TwoVariables(), nullptr, &Error)) << Error;
  std::vector<std::string> Names;
  for (const auto& [Name, Snapshot] : SnapshotDirectory(Directory)) Names.push_back(Name);
  // Both regular leftovers are gone, with or without the extra part before ".tmp". ".keep" stays
  // because it lacks that ending.
  EXPECT_EQ(Names, (std::vector<std::string>{".BRDS-42780dd5-9a7d-404c-80e4-7f7094360394.tmp", ".keep", ".link.tmp",
                                             "BRDS-42780dd5-9a7d-404c-80e4-7f7094360394", "SPLC" + WifiSuffix}));
  EXPECT_TRUE(std::filesystem::is_directory(Directory / ".BRDS-42780dd5-9a7d-404c-80e4-7f7094360394.tmp"));
  VariableStore Loaded;
  // The surviving hidden entries do not disturb a load, not even the directory and the link, which
  // would be refused under a visible name.
  ASSERT_TRUE(LoadEfivarfsStore(Directory, &Loaded, &Error)) << Error;
  EXPECT_TRUE(Loaded == TwoVariables());
}

TEST(EfivarfsStore, AReplacedFileKeepsItsModeAndANewOneGetsTheUsualMode) {
  TemporaryDirectory Store;
  const std::filesystem::path Splc = Store.Path() / ("SPLC" + WifiSuffix);
  WriteFileBytes(Splc, {7, 0, 0, 0, 1});
  ASSERT_EQ(chmod(Splc.c_str(), 0600), 0);
  // Fixes the process-wide mask so that the new file's mode is predictable: 0666 without 022 is
  // 0644. It is put back before the first ASSERT that could leave the test.
  const mode_t Mask = umask(022);
  std::string Error;
  VariableStore Before;
  // Matches the bytes written above, so the save sees SPLC as changed and BRDS as new.
  Before[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {1}};
  const bool Saved = SaveEfivarfsStore(Locked(Store.Path()), Before, TwoVariables(), nullptr, &Error);
  umask(Mask);
  ASSERT_TRUE(Saved) << Error;
  struct stat Status;
  ASSERT_EQ(stat(Splc.c_str(), &Status), 0);
  // The mask 07777 drops the file-type bits and keeps the permission bits.
  EXPECT_EQ(Status.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((Store.Path() / "BRDS-42780dd5-9a7d-404c-80e4-7f7094360394").c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0644u);
}

// A save that fails part way (here: a directory stands where a file must go) leaves every
// file with either its old or its new content, says which were written, and leaves no
// temporary file.
TEST(EfivarfsStore, ASaveThatFailsPartWayLeavesEachFileOldOrNew) {
  TemporaryDirectory Store;
  const std::filesystem::path Directory = Store.Path();
  VariableStore Before;
  Before[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {1}};
  Before[VariableKey{u"WRDS", WirelessVendorGuid}] = StoredVariable{7, {2}};
  std::string Error;
  ASSERT_TRUE(SaveEfivarfsStore(Locked(Directory), {}, Before, nullptr, &Error)) << Error;
  // A file cannot be renamed over a directory, so the save is certain to fail when it reaches
  // WAND.
  std::filesystem::create_directory(Directory / ("WAND" + WifiSuffix));

  // All four variables differ from Before and are saved in the order BRDS, SPLC, WAND, WRDS. The
  // failure at the third leaves two files new and the fourth never attempted.
  VariableStore After = Before;
  After[VariableKey{u"BRDS", BluetoothVendorGuid}] = StoredVariable{7, {3}};
  After[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {4}};
  After[VariableKey{u"WAND", WirelessVendorGuid}] = StoredVariable{7, {5}};
  After[VariableKey{u"WRDS", WirelessVendorGuid}] = StoredVariable{7, {6}};
  std::vector<std::string> Written;
  EXPECT_FALSE(SaveEfivarfsStore(Locked(Directory), Before, After, &Written, &Error));
  EXPECT_EQ(Error, "cannot write \"" + (Directory / ("WAND" + WifiSuffix)).string() + "\": Is a directory");
  // Lists only the files that were put in place before the failure, so a caller can tell how far
  // the save got.
  EXPECT_EQ(Written, (std::vector<std::string>{"BRDS-42780dd5-9a7d-404c-80e4-7f7094360394", "SPLC" + WifiSuffix}));
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / "BRDS-42780dd5-9a7d-404c-80e4-7f7094360394")), "0700000003");
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / ("SPLC" + WifiSuffix))), "0700000004");  // new
  EXPECT_EQ(HexFromBytes(ReadFileBytes(Directory / ("WRDS" + WifiSuffix))), "0700000002");  // old
  for (const auto& [Name, Snapshot] : SnapshotDirectory(Directory)) {
    EXPECT_EQ(Name.find(".tmp"), std::string::npos) << Name;
  }
}

TEST(EfivarfsStore, ASaveNeedsTheLock) {
  std::string Error;
  // A default-constructed lock holds nothing, and the save refuses it before looking at any
  // directory.
  EXPECT_FALSE(SaveEfivarfsStore(EfivarfsStoreLock(), {}, TwoVariables(), nullptr, &Error));
  EXPECT_EQ(Error, "the store is not locked");
}

TEST(EfivarfsStore, AFifoInTheStoreIsRefusedWithoutWaiting) {
  TemporaryDirectory Store;
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // load that opened it that way would hang instead of failing.
  ASSERT_EQ(mkfifo((Store.Path() / ("SPLC" + WifiSuffix)).c_str(), 0600), 0);
  VariableStore Loaded;
  std::string Error;
  EXPECT_FALSE(LoadEfivarfsStore(Store.Path(), &Loaded, &Error));
  EXPECT_NE(Error.find("not a regular file"), std::string::npos) << Error;
}

}  // namespace
