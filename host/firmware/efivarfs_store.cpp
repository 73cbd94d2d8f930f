// Loading and atomically saving the variable store as an efivarfs-style directory.
#include "host/firmware/efivarfs_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "host/common/file_bytes.h"
#include "host/common/guid_text.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/common/utf8_text.h"

namespace {

// Larger files are not variables this firmware could have written; refusing them keeps a
// stray huge file from being read into memory.
constexpr size_t MaximumVariableFile = 1 << 20;

EfivarfsStatCall CurrentStatCall = ::stat;
EfivarfsSyncCall CurrentSyncCall = ::fsync;
EfivarfsFileStatCall CurrentFileStatCall = ::fstatat;
EfivarfsLockedHook CurrentLockedHook = nullptr;

// How often a waiting run tries the lock again: soon at first, then every few
// milliseconds, so a short wait stays short without spinning through a long one.
constexpr std::chrono::milliseconds FirstRetry{1};
constexpr std::chrono::milliseconds LongestRetry{16};

constexpr size_t GuidTextLength = 36;

// A path for a one-line message: control characters (a newline in a planted file name,
// say) are escaped.
std::string Quoted(const std::filesystem::path& Path) {
  return "\"" + EscapeControlCharacters(Path.string()) + "\"";
}

std::string SystemError(int Error) { return std::strerror(Error); }

// Why Name cannot be a plain file name, or "" when it can.
std::string NameProblem(std::u16string_view Name) {
  if (Name.empty()) {
    return "the name is empty";
  }
  if (Name[0] == u'.') {
    return "the name starts with \".\"";
  }
  for (char16_t Unit : Name) {
    if (Unit == 0) {
      return "the name holds a NUL character";
    }
    if (Unit < 0x20 || (Unit >= 0x7F && Unit <= 0x9F)) {  // C0, DEL and C1
      return "the name holds a control character";
    }
    if (Unit == u'/' || Unit == u'\\') {
      return "the name holds a path separator";
    }
    if (Unit >= 0xD800 && Unit <= 0xDFFF) {
      return "the name holds a surrogate code unit";
    }
  }
  return "";
}

std::vector<UINT8> FileBytes(const StoredVariable& Variable) {
  std::vector<UINT8> Bytes(4 + Variable.Data.size());
  WriteLittleEndian32(Bytes.data(), Variable.Attributes);
  std::copy(Variable.Data.begin(), Variable.Data.end(), Bytes.begin() + 4);
  return Bytes;
}

// Reads the variable file Name of the store open as Directory; Path names it in messages.
bool ReadVariableFile(int Directory, const std::string& Name, const std::filesystem::path& Path,
                      StoredVariable* Variable, std::string* Error) {
  // A symbolic link planted in the store is refused, so a load never reads elsewhere.
  std::vector<UINT8> Bytes;
  std::string Problem;
  if (!ReadBoundedFileAt(Directory, Name, MaximumVariableFile, &Bytes, &Problem, FinalLink::Refuse)) {
    *Error = "store file " + Quoted(Path) + ": " + (Problem == "a symbolic link" ? "is a symbolic link" : Problem);
    return false;
  }
  if (Bytes.size() < 4) {
    *Error = "store file " + Quoted(Path) + ": shorter than the 4 bytes of its attributes";
    return false;
  }
  Variable->Attributes = ReadLittleEndian32(Bytes.data());
  Variable->Data.assign(Bytes.begin() + 4, Bytes.end());
  return true;
}

// The names in the directory open as Descriptor, without "." and "..", sorted so that the
// same file is named first on every run.
bool ListDirectory(int Descriptor, std::vector<std::string>* Names, int* Failure) {
  int Listing = dup(Descriptor);
  DIR* Entries = Listing < 0 ? nullptr : fdopendir(Listing);
  if (Entries == nullptr) {
    *Failure = errno;
    if (Listing >= 0) close(Listing);
    return false;
  }
  rewinddir(Entries);  // the duplicate shares its offset with Descriptor
  Names->clear();
  for (;;) {
    errno = 0;
    const dirent* Entry = readdir(Entries);
    if (Entry == nullptr) {
      *Failure = errno;
      break;
    }
    std::string Name = Entry->d_name;
    if (Name != "." && Name != "..") Names->push_back(std::move(Name));
  }
  closedir(Entries);
  std::sort(Names->begin(), Names->end());
  return *Failure == 0;
}

// Reads the store open as Descriptor; Directory names it in messages.
bool LoadDirectory(int Descriptor, const std::filesystem::path& Directory, VariableStore* Variables,
                   std::string* Error) {
  std::vector<std::string> Names;
  int Failure = 0;
  if (!ListDirectory(Descriptor, &Names, &Failure)) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(Failure);
    return false;
  }
  VariableStore Loaded;
  for (const std::string& Name : Names) {
    if (Name[0] == '.') {
      continue;
    }
    VariableKey Key;
    std::string Problem;
    if (!ParseVariableFileName(Name, &Key, &Problem)) {
      *Error = "store file " + Quoted(Directory / Name) + ": " + Problem;
      return false;
    }
    StoredVariable Variable;
    if (!ReadVariableFile(Descriptor, Name, Directory / Name, &Variable, Error)) {
      return false;
    }
    Loaded[Key] = std::move(Variable);
  }
  *Variables = std::move(Loaded);
  return true;
}

// What a store directory is, as far as loading and locking care.
enum class DirectoryState { Present, Missing, Refused };

// Only "no such file" makes a store missing, and only when no dangling symbolic link
// stands in its place: every other failure would otherwise boot on an empty store and
// save defaults over the real one.
DirectoryState InspectDirectory(const std::filesystem::path& Directory, std::string* Error) {
  struct stat Status;
  if (CurrentStatCall(Directory.c_str(), &Status) == 0) {
    if (S_ISDIR(Status.st_mode)) {
      return DirectoryState::Present;
    }
    *Error = "store " + Quoted(Directory) + ": not a directory";
    return DirectoryState::Refused;
  }
  const int Failure = errno;
  if (Failure != ENOENT) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(Failure);
    return DirectoryState::Refused;
  }
  struct stat Link;
  if (lstat(Directory.c_str(), &Link) == 0) {
    *Error = "store " + Quoted(Directory) + ": a symbolic link to nothing";
    return DirectoryState::Refused;
  }
  if (errno != ENOENT) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    return DirectoryState::Refused;
  }
  return DirectoryState::Missing;
}

// Removes the temporary files a run that died while saving left behind. Called with the
// lock held, so no live run is writing one. Directories, links and anything else with
// such a name are not this store's and are left alone.
void RemoveLeftovers(int Directory) {
  std::vector<std::string> Names;
  int Failure = 0;
  ListDirectory(Directory, &Names, &Failure);  // what could be listed is cleaned
  for (const std::string& Name : Names) {
    struct stat Status;
    if (IsReplacementTemporary(Name) && fstatat(Directory, Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(Status.st_mode)) {
      unlinkat(Directory, Name.c_str(), 0);
    }
  }
}

// The store's holder as /proc/locks names it, or 0.
long HolderOf(int Descriptor) {
  struct stat Status;
  std::vector<UINT8> Bytes;
  std::string Problem;
  if (fstat(Descriptor, &Status) != 0 || !ReadBoundedFile("/proc/locks", 16u << 20, &Bytes, &Problem)) {
    return 0;
  }
  return FlockHolder(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()), Status.st_dev,
                     Status.st_ino);
}

// "process 1234", or words saying that /proc/locks does not tell.
std::string HolderText(long Pid) {
  return Pid > 0 ? "process " + std::to_string(Pid) : "another process (/proc/locks does not name it)";
}

std::string SecondsText(std::chrono::milliseconds Span) {
  const long long Milliseconds = Span.count();
  std::string Text = std::to_string(Milliseconds / 1000);
  if (Milliseconds % 1000 != 0) {
    char Fraction[8];
    std::snprintf(Fraction, sizeof(Fraction), ".%03lld", Milliseconds % 1000);
    Text += Fraction;
    while (Text.back() == '0') Text.pop_back();
  }
  return Text + " s";
}

// Takes the flock on Descriptor, waiting as Wait says. Locked, TimedOut, or Refused with
// errno set by the failing flock.
EfivarfsLockOutcome TakeLock(int Descriptor, const std::filesystem::path& Directory, const EfivarfsLockWait& Wait,
                             std::string* Error) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point Started = Clock::now();
  std::chrono::milliseconds Retry = FirstRetry;
  bool Noticed = false;
  for (;;) {
    if (flock(Descriptor, LOCK_EX | LOCK_NB) == 0) {
      return EfivarfsLockOutcome::Locked;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      *Error = "cannot lock store " + Quoted(Directory) + ": " + SystemError(errno);
      return EfivarfsLockOutcome::Refused;
    }
    const auto Waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Started);
    if (Wait.Limit && Waited >= *Wait.Limit) {
      const long Holder = HolderOf(Descriptor);
      // No holder named: it may have let go just now, so the lock is tried once more.
      if (Holder == 0 && flock(Descriptor, LOCK_EX | LOCK_NB) == 0) {
        return EfivarfsLockOutcome::Locked;
      }
      *Error = "store " + Quoted(Directory) + " is still locked by " + HolderText(Holder) + " after waiting " +
               SecondsText(*Wait.Limit);
      return EfivarfsLockOutcome::TimedOut;
    }
    if (!Noticed && Waited >= Wait.NoticeAfter) {
      Noticed = true;
      if (Wait.Notice) {
        Wait.Notice("store " + Quoted(Directory) + " is locked by " + HolderText(HolderOf(Descriptor)) +
                    "; waiting for it");
      }
      if (!Wait.Limit) {
        // Said once; from here the kernel wakes the run when the holder lets go.
        int Locked;
        do {
          Locked = flock(Descriptor, LOCK_EX);
        } while (Locked != 0 && errno == EINTR);
        if (Locked != 0) {
          *Error = "cannot lock store " + Quoted(Directory) + ": " + SystemError(errno);
          return EfivarfsLockOutcome::Refused;
        }
        return EfivarfsLockOutcome::Locked;
      }
    }
    std::chrono::milliseconds Pause = Retry;
    if (Wait.Limit) Pause = std::min(Pause, *Wait.Limit - Waited);
    if (!Noticed) Pause = std::min(Pause, Wait.NoticeAfter - Waited);
    std::this_thread::sleep_for(std::max(Pause, std::chrono::milliseconds{1}));
    Retry = std::min(Retry * 2, LongestRetry);
  }
}

// Replaces FileName in the locked store, with one-line messages naming the file.
bool WriteAtomically(const EfivarfsStoreLock& Store, const std::string& FileName, const std::vector<UINT8>& Bytes,
                     std::string* Error) {
  ReplaceFailure Failure;
  if (ReplaceFileAtomically(Store.Descriptor(), FileName, Bytes, 0644, &Failure, CurrentFileStatCall)) {
    return true;
  }
  const std::filesystem::path Final = Store.Directory() / FileName;
  switch (Failure.Step) {
    case ReplaceStep::InspectExisting:
      *Error = "cannot write " + Quoted(Final) + ": its mode cannot be learned: " + SystemError(Failure.Errno);
      break;
    case ReplaceStep::NoRandomName:
      *Error = "cannot write " + Quoted(Final) + ": no random name for its temporary file: " + SystemError(Failure.Errno);
      break;
    case ReplaceStep::CreateTemporary:
      *Error = "cannot create " + Quoted(Store.Directory() / Failure.Temporary) + ": " + SystemError(Failure.Errno);
      break;
    case ReplaceStep::Write:
      *Error = "cannot write " + Quoted(Final) + ": " + SystemError(Failure.Errno);
      break;
  }
  return false;
}

}  // namespace

bool VariableFileName(std::u16string_view Name, const EFI_GUID& Guid, std::string* FileName, std::string* Error) {
  std::string Problem = NameProblem(Name);
  if (!Problem.empty()) {
    *Error = Problem;
    return false;
  }
  std::string Text = Utf8FromUcs2(Name) + "-" + GuidText(Guid);
  if (Text.size() > MaximumVariableFileName) {
    *Error = "the file name would be longer than " + std::to_string(MaximumVariableFileName) + " bytes";
    return false;
  }
  *FileName = std::move(Text);
  return true;
}

bool ParseVariableFileName(std::string_view FileName, VariableKey* Key, std::string* Error) {
  // A name VariableFileName would refuse is no variable of the store, however long the
  // file system lets it be: loading one would give a store that cannot be saved back.
  if (FileName.size() > MaximumVariableFileName) {
    *Error = "the file name is longer than " + std::to_string(MaximumVariableFileName) + " bytes";
    return false;
  }
  if (FileName.size() < GuidTextLength + 2 || FileName[FileName.size() - GuidTextLength - 1] != '-') {
    *Error = "the name is not Name-guid";
    return false;
  }
  std::optional<EFI_GUID> Guid = GuidFromText(FileName.substr(FileName.size() - GuidTextLength), false);
  if (!Guid) {
    *Error = "the name does not end in a lower-case GUID";
    return false;
  }
  std::u16string Name;
  Utf8Problem Undecodable;
  if (!DecodeUtf8(FileName.substr(0, FileName.size() - GuidTextLength - 1), &Name, &Undecodable)) {
    char Character[16];
    std::snprintf(Character, sizeof(Character), "U+%X", static_cast<unsigned>(Undecodable.Character));
    *Error = Undecodable.What == Utf8Problem::Kind::BeyondUcs2
                 ? "the variable name holds " + std::string(Character) + ", outside what UCS-2 can hold"
                 : "the variable name is not valid UTF-8";
    return false;
  }
  std::string Problem = NameProblem(Name);
  if (!Problem.empty()) {
    *Error = Problem;
    return false;
  }
  Key->Name = std::move(Name);
  Key->Guid = *Guid;
  return true;
}

EfivarfsStatCall SetEfivarfsStatCall(EfivarfsStatCall Call) {
  EfivarfsStatCall Before = CurrentStatCall;
  CurrentStatCall = Call;
  return Before;
}

EfivarfsSyncCall SetEfivarfsSyncCall(EfivarfsSyncCall Call) {
  EfivarfsSyncCall Before = CurrentSyncCall;
  CurrentSyncCall = Call;
  return Before;
}

EfivarfsFileStatCall SetEfivarfsFileStatCall(EfivarfsFileStatCall Call) {
  EfivarfsFileStatCall Before = CurrentFileStatCall;
  CurrentFileStatCall = Call;
  return Before;
}

EfivarfsLockedHook SetEfivarfsLockedHook(EfivarfsLockedHook Hook) {
  EfivarfsLockedHook Before = CurrentLockedHook;
  CurrentLockedHook = Hook;
  return Before;
}

// The one way into a lock's fields, for LockEfivarfsStore.
struct EfivarfsStoreLockAccess {
  static void Fill(EfivarfsStoreLock* Lock, int Descriptor, const std::filesystem::path& Directory) {
    *Lock = EfivarfsStoreLock();
    Lock->Descriptor_ = Descriptor;
    Lock->Directory_ = Directory;
  }
};

EfivarfsStoreLock::EfivarfsStoreLock(EfivarfsStoreLock&& Other) noexcept
    : Descriptor_{std::exchange(Other.Descriptor_, -1)}, Directory_{std::move(Other.Directory_)} {}

EfivarfsStoreLock& EfivarfsStoreLock::operator=(EfivarfsStoreLock&& Other) noexcept {
  if (this != &Other) {
    if (Descriptor_ >= 0) close(Descriptor_);
    Descriptor_ = std::exchange(Other.Descriptor_, -1);
    Directory_ = std::move(Other.Directory_);
  }
  return *this;
}

EfivarfsStoreLock::~EfivarfsStoreLock() {
  if (Descriptor_ >= 0) close(Descriptor_);  // closing the last descriptor releases the lock
}

EfivarfsLockOutcome LockEfivarfsStore(const std::filesystem::path& Directory, EfivarfsStoreLock* Lock,
                                      std::string* Error, const EfivarfsLockWait& Wait) {
  DirectoryState State = InspectDirectory(Directory, Error);
  if (State == DirectoryState::Refused) {
    return EfivarfsLockOutcome::Refused;
  }
  if (State == DirectoryState::Missing) {
    std::error_code Failure;
    std::filesystem::create_directories(Directory, Failure);
    if (Failure) {
      *Error = "cannot create store " + Quoted(Directory) + ": " + Failure.message();
      return EfivarfsLockOutcome::Refused;
    }
  }
  int Descriptor = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Descriptor < 0) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    return EfivarfsLockOutcome::Refused;
  }
  EfivarfsLockOutcome Outcome = TakeLock(Descriptor, Directory, Wait, Error);
  if (Outcome != EfivarfsLockOutcome::Locked) {
    close(Descriptor);
    return Outcome;
  }
  if (CurrentLockedHook != nullptr) {
    CurrentLockedHook(Directory);
  }
  // The directory locked is the one opened by name before the wait; the path must still
  // name it, or this run would load and save a store other runs no longer use.
  struct stat Held, Named;
  if (fstat(Descriptor, &Held) != 0) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    close(Descriptor);
    return EfivarfsLockOutcome::Refused;
  }
  const bool Learned = CurrentStatCall(Directory.c_str(), &Named) == 0;
  if (!Learned && errno != ENOENT) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    close(Descriptor);
    return EfivarfsLockOutcome::Refused;
  }
  if (!Learned || Named.st_dev != Held.st_dev || Named.st_ino != Held.st_ino) {
    *Error = "store " + Quoted(Directory) +
             " was moved or replaced while this run waited for its lock; nothing was loaded or saved";
    close(Descriptor);
    return EfivarfsLockOutcome::Refused;
  }
  EfivarfsStoreLockAccess::Fill(Lock, Descriptor, Directory);
  return EfivarfsLockOutcome::Locked;
}

long FlockHolder(std::string_view ProcLocks, dev_t Device, ino_t Inode) {
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10954797 0 EOF", the device's major and minor
  // numbers in hexadecimal.
  char Wanted[64];
  std::snprintf(Wanted, sizeof(Wanted), "%02x:%02x:%llu", major(Device), minor(Device),
                static_cast<unsigned long long>(Inode));
  while (!ProcLocks.empty()) {
    const size_t End = ProcLocks.find('\n');
    std::string Line(ProcLocks.substr(0, End));
    ProcLocks = End == std::string_view::npos ? std::string_view() : ProcLocks.substr(End + 1);
    std::vector<std::string> Words;
    for (size_t At = 0; At < Line.size();) {
      const size_t Start = Line.find_first_not_of(' ', At);
      if (Start == std::string::npos) break;
      const size_t Stop = Line.find(' ', Start);
      Words.push_back(Line.substr(Start, Stop == std::string::npos ? std::string::npos : Stop - Start));
      At = Stop == std::string::npos ? Line.size() : Stop;
    }
    if (Words.size() < 6 || Words[1] != "FLOCK" || Words[5] != Wanted) {
      continue;  // another kind of lock or file, or a waiter ("2: -> FLOCK ...")
    }
    char* Stop = nullptr;
    const long Pid = std::strtol(Words[4].c_str(), &Stop, 10);
    if (Stop != Words[4].c_str() && *Stop == '\0' && Pid > 0) {
      return Pid;
    }
  }
  return 0;
}

bool LoadEfivarfsStore(const EfivarfsStoreLock& Store, VariableStore* Variables, std::string* Error) {
  if (!Store.Held()) {
    *Error = "the store is not locked";
    return false;
  }
  return LoadDirectory(Store.Descriptor(), Store.Directory(), Variables, Error);
}

bool LoadEfivarfsStore(const std::filesystem::path& Directory, VariableStore* Variables, std::string* Error) {
  DirectoryState State = InspectDirectory(Directory, Error);
  if (State == DirectoryState::Refused) {
    return false;
  }
  if (State == DirectoryState::Missing) {
    Variables->clear();
    return true;
  }
  const int Descriptor = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Descriptor < 0) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    return false;
  }
  const bool Loaded = LoadDirectory(Descriptor, Directory, Variables, Error);
  close(Descriptor);
  return Loaded;
}

bool SaveEfivarfsStore(const EfivarfsStoreLock& Store, const VariableStore& Before, const VariableStore& After,
                       std::vector<std::string>* Written, std::string* Error) {
  if (!Store.Held()) {
    *Error = "the store is not locked";
    return false;
  }
  struct Change {
    std::string FileName;
    const StoredVariable* Variable;  // NULL: remove the file
  };
  std::vector<Change> Changes;
  for (const auto& [Key, Variable] : After) {
    auto Old = Before.find(Key);
    if (Old != Before.end() && Old->second == Variable) {
      continue;
    }
    std::string FileName, Problem;
    if (!VariableFileName(Key.Name, Key.Guid, &FileName, &Problem)) {
      *Error = "variable " + QuotedVariableName(Key.Name) + " " + GuidText(Key.Guid) + " cannot be saved: " + Problem;
      return false;
    }
    Changes.push_back({FileName, &Variable});
  }
  for (const auto& [Key, Variable] : Before) {
    if (After.count(Key) == 0) {
      std::string FileName, Problem;
      if (VariableFileName(Key.Name, Key.Guid, &FileName, &Problem)) {
        Changes.push_back({FileName, nullptr});
      }
    }
  }
  RemoveLeftovers(Store.Descriptor());
  if (Changes.empty()) {
    return true;
  }
  const std::filesystem::path& Directory = Store.Directory();
  for (const Change& Each : Changes) {
    if (Each.Variable != nullptr) {
      if (!WriteAtomically(Store, Each.FileName, FileBytes(*Each.Variable), Error)) {
        return false;
      }
    } else if (unlinkat(Store.Descriptor(), Each.FileName.c_str(), 0) != 0 && errno != ENOENT) {
      *Error = "cannot remove " + Quoted(Directory / Each.FileName) + ": " + SystemError(errno);
      return false;
    }
    if (Written != nullptr) {
      Written->push_back(Each.FileName);
    }
  }
  // The renames themselves reach the disk only with the directory; a save that cannot
  // make sure of that is not reported as done.
  if (CurrentSyncCall(Store.Descriptor()) != 0) {
    *Error = "cannot sync " + Quoted(Directory) + ": " + SystemError(errno) +
             " (its files are written but may not survive a crash)";
    return false;
  }
  return true;
}
