// Loading and atomically saving the variable store as an efivarfs-style directory.
#include "host/firmware/efivarfs_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/firmware/file_bytes.h"

#include "host/common/guid_text.h"
#include "host/common/message_text.h"

namespace {

// Larger files are not variables this firmware could have written; refusing them keeps a
// stray huge file from being read into memory.
constexpr size_t MaximumVariableFile = 1 << 20;

// A temporary file is "." + the variable's file name (cut to fit) + "." + this many random
// letters and digits + ".tmp", at most 255 bytes. A name already taken (by a directory
// planted there, say) is retried with new letters this many times.
constexpr size_t TemporaryRandomLength = 8;
constexpr size_t TemporaryNameRoom = 255 - 1 - 1 - TemporaryRandomLength - 4;
constexpr int TemporaryNameAttempts = 16;

EfivarfsStatCall CurrentStatCall = ::stat;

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
    if (Unit < 0x20 || Unit == 0x7F) {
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

void AppendUtf8(char16_t Unit, std::string* Text) {
  if (Unit < 0x80) {
    *Text += static_cast<char>(Unit);
  } else if (Unit < 0x800) {
    *Text += static_cast<char>(0xC0 | (Unit >> 6));
    *Text += static_cast<char>(0x80 | (Unit & 0x3F));
  } else {
    *Text += static_cast<char>(0xE0 | (Unit >> 12));
    *Text += static_cast<char>(0x80 | ((Unit >> 6) & 0x3F));
    *Text += static_cast<char>(0x80 | (Unit & 0x3F));
  }
}

// Strict UTF-8 of characters within the 16-bit range. Returns "" when Text is that, else
// why not: a character beyond U+FFFF is valid UTF-8 that a UCS-2 name cannot hold.
std::string DecodeUtf8(std::string_view Text, std::u16string* Name) {
  const std::string Malformed = "the variable name is not valid UTF-8";
  for (size_t Index = 0; Index < Text.size();) {
    unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    size_t Length = Lead < 0x80                ? 1
                    : (Lead & 0xE0) == 0xC0    ? 2
                    : (Lead & 0xF0) == 0xE0    ? 3
                    : (Lead & 0xF8) == 0xF0    ? 4
                                               : 0;
    if (Length == 0 || Index + Length > Text.size()) {
      return Malformed;
    }
    unsigned Value = Length == 1 ? Lead : Length == 2 ? (Lead & 0x1F) : Length == 3 ? (Lead & 0x0F) : (Lead & 0x07);
    for (size_t Next = 1; Next < Length; Next++) {
      unsigned char Continuation = static_cast<unsigned char>(Text[Index + Next]);
      if ((Continuation & 0xC0) != 0x80) {
        return Malformed;
      }
      Value = Value << 6 | (Continuation & 0x3F);
    }
    bool Overlong = (Length == 2 && Value < 0x80) || (Length == 3 && Value < 0x800) || (Length == 4 && Value < 0x10000);
    if (Overlong || Value > 0x10FFFF) {
      return Malformed;
    }
    if (Length == 4) {
      char Code[16];
      std::snprintf(Code, sizeof(Code), "U+%X", Value);
      return "the variable name holds " + std::string(Code) + ", outside what UCS-2 can hold";
    }
    *Name += static_cast<char16_t>(Value);
    Index += Length;
  }
  return "";
}

std::vector<UINT8> FileBytes(const StoredVariable& Variable) {
  std::vector<UINT8> Bytes(4 + Variable.Data.size());
  for (size_t Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<UINT8>(Variable.Attributes >> (8 * Index));
  }
  std::copy(Variable.Data.begin(), Variable.Data.end(), Bytes.begin() + 4);
  return Bytes;
}

bool ReadVariableFile(const std::filesystem::path& Path, StoredVariable* Variable, std::string* Error) {
  // A symbolic link planted in the store is refused, so a load never reads elsewhere.
  std::vector<UINT8> Bytes;
  std::string Problem;
  if (!ReadBoundedFile(Path.string(), MaximumVariableFile, &Bytes, &Problem, FinalLink::Refuse)) {
    *Error = "store file " + Quoted(Path) + ": " + (Problem == "a symbolic link" ? "is a symbolic link" : Problem);
    return false;
  }
  if (Bytes.size() < 4) {
    *Error = "store file " + Quoted(Path) + ": shorter than the 4 bytes of its attributes";
    return false;
  }
  Variable->Attributes = static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 |
                         static_cast<UINT32>(Bytes[2]) << 16 | static_cast<UINT32>(Bytes[3]) << 24;
  Variable->Data.assign(Bytes.begin() + 4, Bytes.end());
  return true;
}

bool WriteAll(int File, const std::vector<UINT8>& Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    ssize_t Count = write(File, Bytes.data() + Done, Bytes.size() - Done);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Count);
  }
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

// A temporary file name no other run uses: "." + FileName (cut to fit) + "." + random
// letters + ".tmp". False when the system has no randomness to give.
bool TemporaryName(const std::string& FileName, std::string* Name) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char Random[TemporaryRandomLength];
  ssize_t Got;
  do {
    Got = getrandom(Random, sizeof(Random), 0);
  } while (Got < 0 && errno == EINTR);
  if (Got != static_cast<ssize_t>(sizeof(Random))) {
    return false;
  }
  *Name = "." + FileName.substr(0, TemporaryNameRoom) + ".";
  for (unsigned char Byte : Random) {
    *Name += Letters[Byte % (sizeof(Letters) - 1)];
  }
  *Name += ".tmp";
  return true;
}

bool IsTemporaryName(const std::string& Name) {
  return Name.size() > 5 && Name[0] == '.' && Name.compare(Name.size() - 4, 4, ".tmp") == 0;
}

// Removes the temporary files a run that died while saving left behind. Called with the
// lock held, so no live run is writing one. Directories, links and anything else with
// such a name are not this store's and are left alone.
void RemoveLeftovers(int Directory) {
  int Listing = dup(Directory);
  DIR* Entries = Listing < 0 ? nullptr : fdopendir(Listing);
  if (Entries == nullptr) {
    if (Listing >= 0) close(Listing);
    return;
  }
  rewinddir(Entries);
  std::vector<std::string> Leftovers;
  while (const dirent* Entry = readdir(Entries)) {
    std::string Name = Entry->d_name;
    struct stat Status;
    if (IsTemporaryName(Name) && fstatat(Directory, Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(Status.st_mode)) {
      Leftovers.push_back(Name);
    }
  }
  closedir(Entries);
  for (const std::string& Name : Leftovers) {
    unlinkat(Directory, Name.c_str(), 0);
  }
}

// Writes the file through a temporary one so that a reader (or a crash) sees either the
// old content or the new one, never a torn mix.
bool WriteAtomically(const EfivarfsStoreLock& Store, const std::string& FileName, const std::vector<UINT8>& Bytes,
                     std::string* Error) {
  const int Directory = Store.Descriptor();
  const std::filesystem::path Final = Store.Directory() / FileName;
  // The replacement keeps the mode of the file it replaces; a new file gets 0644 less
  // the umask.
  struct stat Existing;
  const bool Replacing = fstatat(Directory, FileName.c_str(), &Existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(Existing.st_mode);
  const mode_t Mode = Replacing ? (Existing.st_mode & 07777) : 0644;
  std::string Temporary;
  int File = -1;
  for (int Attempt = 0; File < 0 && Attempt < TemporaryNameAttempts; Attempt++) {
    if (!TemporaryName(FileName, &Temporary)) {
      *Error = "cannot write " + Quoted(Final) + ": no random name for its temporary file: " + SystemError(errno);
      return false;
    }
    // O_EXCL with O_NOFOLLOW: never a file or link another run or user put there.
    File = openat(Directory, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (File < 0 && errno != EEXIST) {
      break;
    }
  }
  if (File < 0) {
    *Error = "cannot create " + Quoted(Store.Directory() / Temporary) + ": " + SystemError(errno);
    return false;
  }
  bool Ok = (!Replacing || fchmod(File, Mode) == 0) && WriteAll(File, Bytes) && fsync(File) == 0;
  int Failure = errno;
  if (close(File) != 0 && Ok) {
    Ok = false;
    Failure = errno;
  }
  if (Ok && renameat(Directory, Temporary.c_str(), Directory, FileName.c_str()) != 0) {
    Ok = false;
    Failure = errno;
  }
  if (!Ok) {
    unlinkat(Directory, Temporary.c_str(), 0);
    *Error = "cannot write " + Quoted(Final) + ": " + SystemError(Failure);
  }
  return Ok;
}

}  // namespace

bool VariableFileName(std::u16string_view Name, const EFI_GUID& Guid, std::string* FileName, std::string* Error) {
  std::string Problem = NameProblem(Name);
  if (!Problem.empty()) {
    *Error = Problem;
    return false;
  }
  std::string Text;
  for (char16_t Unit : Name) {
    AppendUtf8(Unit, &Text);
  }
  Text += "-" + GuidText(Guid);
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
  std::string Problem = DecodeUtf8(FileName.substr(0, FileName.size() - GuidTextLength - 1), &Name);
  if (!Problem.empty()) {
    *Error = Problem;
    return false;
  }
  Problem = NameProblem(Name);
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

bool LockEfivarfsStore(const std::filesystem::path& Directory, EfivarfsStoreLock* Lock, std::string* Error) {
  DirectoryState State = InspectDirectory(Directory, Error);
  if (State == DirectoryState::Refused) {
    return false;
  }
  if (State == DirectoryState::Missing) {
    std::error_code Failure;
    std::filesystem::create_directories(Directory, Failure);
    if (Failure) {
      *Error = "cannot create store " + Quoted(Directory) + ": " + Failure.message();
      return false;
    }
  }
  int Descriptor = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Descriptor < 0) {
    *Error = "store " + Quoted(Directory) + ": " + SystemError(errno);
    return false;
  }
  int Locked;
  do {
    Locked = flock(Descriptor, LOCK_EX);
  } while (Locked != 0 && errno == EINTR);
  if (Locked != 0) {
    *Error = "cannot lock store " + Quoted(Directory) + ": " + SystemError(errno);
    close(Descriptor);
    return false;
  }
  *Lock = EfivarfsStoreLock();
  Lock->Descriptor_ = Descriptor;
  Lock->Directory_ = Directory;
  return true;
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
  std::error_code Failure;
  std::vector<std::string> Names;
  for (std::filesystem::directory_iterator Entry(Directory, Failure), End; !Failure && Entry != End;
       Entry.increment(Failure)) {
    Names.push_back(Entry->path().filename().string());
  }
  if (Failure) {
    *Error = "store " + Quoted(Directory) + ": " + Failure.message();
    return false;
  }
  std::sort(Names.begin(), Names.end());  // the same file is named first on every run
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
    if (!ReadVariableFile(Directory / Name, &Variable, Error)) {
      return false;
    }
    Loaded[Key] = std::move(Variable);
  }
  *Variables = std::move(Loaded);
  return true;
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
  fsync(Store.Descriptor());  // the renames themselves reach the disk
  return true;
}
