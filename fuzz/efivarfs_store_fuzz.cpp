// Fuzzes the efivarfs store on small directories the input describes (file names,
// contents, subdirectories, links, FIFOs), written afresh under a temporary directory for
// each input and removed afterwards: the load, a failing stat through the store's seam,
// and a locked save of changes the input makes to what was loaded; and the variable file
// name parser on any text.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "fuzz/fuzz_input.h"
#include "host/common/atomic_file.h"
#include "host/firmware/efivarfs_store.h"

namespace {

namespace fs = std::filesystem;

// One temporary directory per process, made on first use and removed at exit.
const fs::path& ScratchRoot() {
  static const fs::path Root = [] {
    char Template[] = "/tmp/efivarfs_store_fuzz.XXXXXX";
    if (mkdtemp(Template) == nullptr) Finding("cannot make a temporary directory");
    std::atexit([] {
      std::error_code Ignored;
      fs::remove_all(ScratchRoot(), Ignored);
    });
    return fs::path(Template);
  }();
  return Root;
}

// What a directory holds, as a listing: name -> "file:" contents, "dir", or "link:" target.
std::map<std::string, std::string> Listing(const fs::path& Directory) {
  std::map<std::string, std::string> Entries;
  std::error_code Failure;
  for (fs::directory_iterator Entry(Directory, Failure), End; !Failure && Entry != End; Entry.increment(Failure)) {
    const fs::path& Path = Entry->path();
    std::string Name = Path.filename().string();
    if (fs::is_symlink(fs::symlink_status(Path))) {
      Entries[Name] = "link:" + fs::read_symlink(Path).string();
    } else if (fs::is_directory(fs::symlink_status(Path))) {
      Entries[Name] = "dir";
    } else if (fs::is_fifo(fs::symlink_status(Path))) {
      Entries[Name] = "fifo";
    } else {
      std::ifstream Stream(Path, std::ios::binary);
      Entries[Name] = "file:" + std::string(std::istreambuf_iterator<char>(Stream), {});
    }
  }
  return Entries;
}

// The bytes a load should read for the entry called Name: the file's, or those of the
// file a link names.
bool ContentsOf(const fs::path& Directory, const std::string& Name, std::string* Contents) {
  if (!fs::is_regular_file(Directory / Name)) return false;
  std::ifstream Stream(Directory / Name, std::ios::binary);
  if (!Stream) return false;
  *Contents = std::string(std::istreambuf_iterator<char>(Stream), {});
  return true;
}

// Well-formed UTF-8 by the table of valid byte sequences (so no encoded surrogate, ED
// A0..BF). Sets Beyond16Bits when a 4-byte character occurs.
bool WellFormedUtf8(std::string_view Text, bool* Beyond16Bits) {
  *Beyond16Bits = false;
  for (size_t Index = 0; Index < Text.size();) {
    const auto At = [&](size_t Offset) { return static_cast<unsigned char>(Text[Index + Offset]); };
    const auto In = [&](size_t Offset, unsigned Low, unsigned High) {
      return Index + Offset < Text.size() && At(Offset) >= Low && At(Offset) <= High;
    };
    const unsigned Lead = At(0);
    size_t Length = 0;
    if (Lead <= 0x7F) Length = 1;
    else if (Lead >= 0xC2 && Lead <= 0xDF) Length = In(1, 0x80, 0xBF) ? 2 : 0;
    else if (Lead == 0xE0) Length = In(1, 0xA0, 0xBF) && In(2, 0x80, 0xBF) ? 3 : 0;
    else if (Lead >= 0xE1 && Lead <= 0xEC) Length = In(1, 0x80, 0xBF) && In(2, 0x80, 0xBF) ? 3 : 0;
    else if (Lead == 0xED) Length = In(1, 0x80, 0x9F) && In(2, 0x80, 0xBF) ? 3 : 0;
    else if (Lead >= 0xEE && Lead <= 0xEF) Length = In(1, 0x80, 0xBF) && In(2, 0x80, 0xBF) ? 3 : 0;
    else if (Lead == 0xF0) Length = In(1, 0x90, 0xBF) && In(2, 0x80, 0xBF) && In(3, 0x80, 0xBF) ? 4 : 0;
    else if (Lead >= 0xF1 && Lead <= 0xF3) Length = In(1, 0x80, 0xBF) && In(2, 0x80, 0xBF) && In(3, 0x80, 0xBF) ? 4 : 0;
    else if (Lead == 0xF4) Length = In(1, 0x80, 0x8F) && In(2, 0x80, 0xBF) && In(3, 0x80, 0xBF) ? 4 : 0;
    if (Length == 0) return false;
    if (Length == 4) {
      *Beyond16Bits = true;
      return true;  // the decoder stops at the first such character
    }
    Index += Length;
  }
  return true;
}

void FuzzFileName(FuzzInput& Input) {
  std::vector<uint8_t> Bytes = Input.RestAsBytes();
  std::string Text(Bytes.begin(), Bytes.end());
  Text.shrink_to_fit();
  VariableKey Key;
  std::string Error;
  if (!ParseVariableFileName(Text, &Key, &Error)) {
    if (Error.empty()) Finding("ParseVariableFileName refused without a reason");
    // Once the length and the GUID have passed, the name is judged as UTF-8: malformed
    // exactly when it is not well formed, and a character beyond U+FFFF named as such.
    const bool Earlier = Error.find("longer than") != std::string::npos || Error.find("Name-guid") != std::string::npos ||
                         Error.find("lower-case GUID") != std::string::npos;
    bool Beyond16Bits = false;
    if (!Earlier && Text.size() > 37) {
      const bool WellFormed = WellFormedUtf8(std::string_view(Text).substr(0, Text.size() - 37), &Beyond16Bits);
      if ((Error == "the variable name is not valid UTF-8") == WellFormed) {
        Finding("\"" + Text + "\" refused as \"" + Error + "\" though its UTF-8 is " + (WellFormed ? "" : "not ") +
                "well formed");
      }
      if (WellFormed && Beyond16Bits && Error.find("outside what UCS-2 can hold") == std::string::npos) {
        Finding("a name with a character beyond U+FFFF refused as \"" + Error + "\"");
      }
    }
    return;
  }
  // What it accepts is exactly what VariableFileName writes for that variable.
  std::string FileName;
  if (!VariableFileName(Key.Name, Key.Guid, &FileName, &Error) || FileName != Text) {
    Finding("ParseVariableFileName accepted \"" + Text + "\", which VariableFileName writes as \"" + FileName + "\"");
  }
}

// The stat errors the seam injects; ENOENT alone may make a store missing.
constexpr int InjectedErrors[] = {ENOENT, EIO, EACCES, ELOOP, ENAMETOOLONG, ENOTDIR, ENOMEM, EOVERFLOW};
int InjectedError = 0;
int FailingStat(const char*, struct stat*) {
  errno = InjectedError;
  return -1;
}

// What a variable's file holds: its attributes, then its data.
std::string FileText(const StoredVariable& Variable) {
  std::string Expected(4 + Variable.Data.size(), '\0');
  for (int Index = 0; Index < 4; Index++) Expected[Index] = static_cast<char>(Variable.Attributes >> (8 * Index));
  for (size_t Index = 0; Index < Variable.Data.size(); Index++) Expected[4 + Index] = static_cast<char>(Variable.Data[Index]);
  return Expected;
}

// Changes the input makes to a loaded store: removals, new data, new variables (whose
// names may be ones the store must refuse).
VariableStore Changed(const VariableStore& Loaded, FuzzInput& Input) {
  VariableStore After = Loaded;
  const EFI_GUID Guid = {0x92DAAF2F, 0xC02B, 0x455B, {0xB2, 0xEC, 0xF5, 0xA3, 0x59, 0x4F, 0x4A, 0xEA}};
  for (int Change = 0; Change < 4 && Input.Remaining() > 0; Change++) {
    const uint8_t Code = Input.Byte();
    const uint8_t Index = Input.Byte();
    auto Nth = [&] {
      auto Entry = After.begin();
      std::advance(Entry, Index % After.size());
      return Entry;
    };
    if (Code % 3 == 0 && !After.empty()) {
      After.erase(Nth());
    } else if (Code % 3 == 1 && !After.empty()) {
      Nth()->second.Data = Input.TakeBytes(Input.Byte() % 16);
    } else if (Code % 3 == 2) {
      std::vector<uint8_t> Name = Input.TakeBytes(Index % 12);
      After[VariableKey{std::u16string(Name.begin(), Name.end()), Guid}] = StoredVariable{7, Input.TakeBytes(4)};
    }
  }
  return After;
}

// A locked save of Changed(Loaded): it either writes everything (the store loads back as
// After, every leftover temporary file is gone) or fails with one line leaving each file
// as it was or as After has it. Hidden entries other than leftovers are never touched.
void FuzzSave(const fs::path& Store, const VariableStore& Loaded, FuzzInput& Input) {
  EfivarfsStoreLock Lock;
  std::string Error;
  if (LockEfivarfsStore(Store, &Lock, &Error) != EfivarfsLockOutcome::Locked) {
    Finding("a store that loads cannot be locked: " + Error);
  }
  const VariableStore After = Changed(Loaded, Input);
  const std::map<std::string, std::string> Before = Listing(Store);
  std::vector<std::string> Written;
  const bool Saved = SaveEfivarfsStore(Lock, Loaded, After, &Written, &Error);
  const std::map<std::string, std::string> Now = Listing(Store);
  for (const auto& [Name, What] : Now) {
    if (Name[0] != '.') continue;
    auto Old = Before.find(Name);
    if (Old == Before.end() || Old->second != What) Finding("the save made or changed the hidden entry " + Name);
    if (Saved && IsReplacementTemporary(Name) && What.rfind("file:", 0) == 0) Finding("the save left " + Name);
  }
  if (Saved) {
    VariableStore Reloaded;
    if (!LoadEfivarfsStore(Store, &Reloaded, &Error)) Finding("a saved store does not load: " + Error);
    if (!(Reloaded == After)) Finding("the saved store does not load back as it was saved");
    return;
  }
  RequireOneLine(Error, "SaveEfivarfsStore");
  for (const auto& [Name, What] : Now) {
    if (Name[0] == '.') continue;
    VariableKey Key;
    std::string Problem;
    auto Old = Before.find(Name);
    const bool AsBefore = Old != Before.end() && Old->second == What;
    const bool AsAfter = ParseVariableFileName(Name, &Key, &Problem) && After.count(Key) != 0 &&
                         What == "file:" + FileText(After.at(Key));
    if (!AsBefore && !AsAfter) Finding("a failed save left " + Name + " neither old nor new");
  }
}

// Every stat failure but ENOENT refuses the store, for the load and for the lock alike,
// with one line naming the failure, and changes nothing.
void FuzzFailingStat(const fs::path& Store, bool Missing, int Error) {
  const std::map<std::string, std::string> Before = Missing ? std::map<std::string, std::string>{} : Listing(Store);
  VariableStore Variables;
  Variables[VariableKey{u"Sentinel", EFI_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}}] = StoredVariable{7, {1}};
  const VariableStore Original = Variables;
  InjectedError = Error;
  const EfivarfsStatCall Previous = SetEfivarfsStatCall(FailingStat);
  std::string LoadError, LockError;
  const bool Loaded = LoadEfivarfsStore(Store, &Variables, &LoadError);
  EfivarfsStoreLock Lock;
  const bool Locked = Error != ENOENT && LockEfivarfsStore(Store, &Lock, &LockError) != EfivarfsLockOutcome::Refused;
  SetEfivarfsStatCall(Previous);
  if (Error == ENOENT) {
    // Missing, or (when the directory is there after all) refused as a link to nothing.
    if (Loaded ? !Variables.empty() : !(Variables == Original)) Finding("a load on ENOENT neither emptied nor kept");
  } else {
    if (Loaded || Locked) Finding(std::string("a stat failure did not refuse the store: ") + std::strerror(Error));
    for (const std::string& Message : {LoadError, LockError}) {
      RequireOneLine(Message, "the refusal of a store");
      if (Message.find(std::strerror(Error)) == std::string::npos) Finding("the refusal does not say why: " + Message);
    }
    if (!(Variables == Original)) Finding("a refused load changed the variables");
  }
  if ((Missing ? std::map<std::string, std::string>{} : Listing(Store)) != Before || (Missing && fs::exists(Store))) {
    Finding("a stat failure changed the directory");
  }
}

void FuzzStore(FuzzInput& Input, uint8_t Mode) {
  fs::path Store = ScratchRoot() / "store";
  std::error_code Failure;
  fs::remove_all(Store, Failure);
  bool Missing = (Mode & 2) != 0;
  const bool FailStat = (Mode & 4) != 0;
  const int Entries = FailStat || (Mode >> 3) == 0 ? 6 : Mode >> 3;
  if (!Missing) fs::create_directory(Store);
  for (int Count = 0; !Missing && Count < Entries && Input.Remaining() > 0; Count++) {
    uint8_t Kind = Input.Byte();
    std::vector<uint8_t> NameBytes = Input.TakeBytes(Input.Byte());
    std::vector<uint8_t> Contents = Input.TakeBytes(Input.Byte());
    std::string Name(NameBytes.begin(), NameBytes.end());
    if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
        Name.find('\0') != std::string::npos || fs::exists(fs::symlink_status(Store / Name))) {
      continue;  // not a name a directory can hold once more
    }
    switch (Kind % 5) {
      case 0: std::ofstream(Store / Name, std::ios::binary).write(reinterpret_cast<const char*>(Contents.data()),
                                                                   static_cast<std::streamsize>(Contents.size()));
        break;
      case 1: fs::create_directory(Store / Name, Failure); break;
      case 2: {  // a link to another entry of the store (or to nothing there)
        std::string Target(Contents.begin(), Contents.end());
        if (Target.find('/') != std::string::npos || Target.find('\0') != std::string::npos) Target = "dangling";
        fs::create_symlink(Target, Store / Name, Failure);
        break;
      }
      case 3: std::ofstream(Store / Name, std::ios::binary); break;  // empty file
      case 4: mkfifo((Store / Name).c_str(), 0600); break;  // nobody ever writes to it
    }
  }
  if (FailStat) {
    FuzzFailingStat(Store, Missing, InjectedErrors[(Mode >> 3) % std::size(InjectedErrors)]);
    fs::remove_all(Store, Failure);
    return;
  }
  std::map<std::string, std::string> Before = Missing ? std::map<std::string, std::string>{} : Listing(Store);

  // A variable already in the store: a failed load must leave it, a good one replace it.
  VariableStore Variables;
  Variables[VariableKey{u"Sentinel", EFI_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}}] = StoredVariable{7, {1}};
  const VariableStore Original = Variables;
  std::string Error;
  bool Loaded = LoadEfivarfsStore(Store, &Variables, &Error);

  if ((Missing ? std::map<std::string, std::string>{} : Listing(Store)) != Before) {
    Finding("LoadEfivarfsStore changed the directory");
  }
  if (!Loaded) {
    RequireOneLine(Error, "LoadEfivarfsStore");
    if (!(Variables == Original)) Finding("a failed load changed the variables");
  } else {
    size_t Visible = 0;
    for (const auto& [Name, What] : Before) Visible += Name[0] != '.';
    if (Variables.size() != Visible) Finding("the load did not give one variable per visible file");
    for (const auto& [Key, Variable] : Variables) {
      std::string FileName, Contents, Problem;
      if (!VariableFileName(Key.Name, Key.Guid, &FileName, &Problem) || !ContentsOf(Store, FileName, &Contents)) {
        Finding("a loaded variable has no file: " + FileName + " " + Problem);
      }
      if (Contents != FileText(Variable)) Finding("variable " + FileName + " does not hold its file's bytes");
    }
    FuzzSave(Store, Variables, Input);
  }
  fs::remove_all(Store, Failure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  if (Mode & 1) {
    FuzzFileName(Input);
  } else {
    FuzzStore(Input, Mode);
  }
  return 0;
}
