// Loading and atomically saving the variable store as an efivarfs-style directory.
#include "host/firmware/efivarfs_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Larger files are not variables this firmware could have written; refusing them keeps a
// stray huge file from being read into memory.
constexpr off_t MaximumVariableFile = 1 << 20;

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

// Strict UTF-8 of characters within the 16-bit range; false for anything else.
bool DecodeUtf8(std::string_view Text, std::u16string* Name) {
  for (size_t Index = 0; Index < Text.size();) {
    unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    size_t Length = Lead < 0x80 ? 1 : (Lead & 0xE0) == 0xC0 ? 2 : (Lead & 0xF0) == 0xE0 ? 3 : 0;
    if (Length == 0 || Index + Length > Text.size()) {
      return false;
    }
    unsigned Value = Length == 1 ? Lead : Length == 2 ? (Lead & 0x1F) : (Lead & 0x0F);
    for (size_t Next = 1; Next < Length; Next++) {
      unsigned char Continuation = static_cast<unsigned char>(Text[Index + Next]);
      if ((Continuation & 0xC0) != 0x80) {
        return false;
      }
      Value = Value << 6 | (Continuation & 0x3F);
    }
    bool Overlong = (Length == 2 && Value < 0x80) || (Length == 3 && Value < 0x800);
    if (Overlong) {
      return false;
    }
    *Name += static_cast<char16_t>(Value);
    Index += Length;
  }
  return true;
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
  // O_NOFOLLOW: a symbolic link planted in the store cannot make the load read elsewhere.
  int File = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (File < 0) {
    *Error = "store file " + Quoted(Path) + ": " + (errno == ELOOP ? "is a symbolic link" : SystemError(errno));
    return false;
  }
  struct stat Status;
  bool Ok = fstat(File, &Status) == 0;
  std::vector<UINT8> Bytes;
  if (!Ok) {
    *Error = "store file " + Quoted(Path) + ": " + SystemError(errno);
  } else if (!S_ISREG(Status.st_mode)) {
    *Error = "store file " + Quoted(Path) + ": not a regular file";
    Ok = false;
  } else if (Status.st_size > MaximumVariableFile) {
    *Error = "store file " + Quoted(Path) + ": larger than 1 MiB";
    Ok = false;
  } else {
    Bytes.resize(static_cast<size_t>(Status.st_size));
    size_t Done = 0;
    while (Ok && Done < Bytes.size()) {
      ssize_t Count = read(File, Bytes.data() + Done, Bytes.size() - Done);
      if (Count < 0 && errno == EINTR) {
        continue;
      }
      if (Count <= 0) {
        *Error = "store file " + Quoted(Path) + ": " + (Count < 0 ? SystemError(errno) : "shrank while read");
        Ok = false;
      } else {
        Done += static_cast<size_t>(Count);
      }
    }
  }
  close(File);
  if (!Ok) {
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

// Writes the file through a temporary one so that a reader (or a crash) sees either the
// old content or the new one, never a torn mix.
bool WriteAtomically(const std::filesystem::path& Directory, const std::string& FileName,
                     const std::vector<UINT8>& Bytes, std::string* Error) {
  std::filesystem::path Final = Directory / FileName;
  std::filesystem::path Temporary = Directory / ("." + FileName + ".tmp");
  unlink(Temporary.c_str());  // left over from an interrupted save
  int File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (File < 0) {
    *Error = "cannot create " + Quoted(Temporary) + ": " + SystemError(errno);
    return false;
  }
  bool Ok = WriteAll(File, Bytes) && fsync(File) == 0;
  int Failure = errno;
  if (close(File) != 0 && Ok) {
    Ok = false;
    Failure = errno;
  }
  if (Ok && rename(Temporary.c_str(), Final.c_str()) != 0) {
    Ok = false;
    Failure = errno;
  }
  if (!Ok) {
    unlink(Temporary.c_str());
    *Error = "cannot write " + Quoted(Final) + ": " + SystemError(Failure);
  }
  return Ok;
}

void SyncDirectory(const std::filesystem::path& Directory) {
  int Handle = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Handle >= 0) {
    fsync(Handle);
    close(Handle);
  }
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
  if (!DecodeUtf8(FileName.substr(0, FileName.size() - GuidTextLength - 1), &Name)) {
    *Error = "the variable name is not valid UTF-8";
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

bool LoadEfivarfsStore(const std::filesystem::path& Directory, VariableStore* Variables, std::string* Error) {
  std::error_code Failure;
  std::filesystem::file_status Status = std::filesystem::status(Directory, Failure);
  if (!std::filesystem::exists(Status)) {
    Variables->clear();
    return true;
  }
  if (!std::filesystem::is_directory(Status)) {
    *Error = "store " + Quoted(Directory) + ": not a directory";
    return false;
  }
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

bool SaveEfivarfsStore(const std::filesystem::path& Directory, const VariableStore& Before, const VariableStore& After,
                       std::vector<std::string>* Written, std::string* Error) {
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
      *Error = "variable " + QuotedName(Key.Name) + " " + GuidText(Key.Guid) + " cannot be saved: " + Problem;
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
  if (Changes.empty()) {
    return true;
  }
  std::error_code Failure;
  std::filesystem::create_directories(Directory, Failure);
  if (Failure) {
    *Error = "cannot create store " + Quoted(Directory) + ": " + Failure.message();
    return false;
  }
  for (const Change& Each : Changes) {
    if (Each.Variable != nullptr) {
      if (!WriteAtomically(Directory, Each.FileName, FileBytes(*Each.Variable), Error)) {
        return false;
      }
    } else if (unlink((Directory / Each.FileName).c_str()) != 0 && errno != ENOENT) {
      *Error = "cannot remove " + Quoted(Directory / Each.FileName) + ": " + SystemError(errno);
      return false;
    }
    if (Written != nullptr) {
      Written->push_back(Each.FileName);
    }
  }
  SyncDirectory(Directory);
  return true;
}
