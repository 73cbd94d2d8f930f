// Replacing a file through a uniquely named temporary file beside it.
#include "host/common/atomic_file.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// ".", the file name cut to TemporaryNameRoom bytes, ".", TemporaryRandomLength random
// letters and digits, ".tmp": at most 255 bytes. A name already taken (by a directory
// planted there, say) is retried with new letters this many times.
constexpr size_t TemporaryRandomLength = 8;
constexpr size_t TemporaryNameRoom = 255 - 1 - 1 - TemporaryRandomLength - 4;
constexpr int TemporaryNameAttempts = 16;

// A temporary name beside Name no other run uses. False when the system has no
// randomness to give.
bool TemporaryName(const std::string& Name, std::string* Temporary) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char Random[TemporaryRandomLength];
  ssize_t Got;
  do {
    Got = getrandom(Random, sizeof(Random), 0);
  } while (Got < 0 && errno == EINTR);
  if (Got != static_cast<ssize_t>(sizeof(Random))) {
    return false;
  }
  const size_t Slash = Name.rfind('/');
  const size_t Base = Slash == std::string::npos ? 0 : Slash + 1;
  *Temporary = Name.substr(0, Base) + "." + Name.substr(Base, TemporaryNameRoom) + ".";
  for (unsigned char Byte : Random) {
    *Temporary += Letters[Byte % (sizeof(Letters) - 1)];
  }
  *Temporary += ".tmp";
  return true;
}

bool WriteAll(int File, const std::vector<uint8_t>& Bytes) {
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

}  // namespace

bool ReplaceFileAtomically(int Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                           mode_t NewFileMode, ReplaceFailure* Failure, FileStatusCall Status) {
  // Only "no such file" makes the file new: any other failure to learn its mode (an I/O
  // error, say) would replace it with the default mode, widening a file kept private.
  struct stat Existing;
  bool Found = Status(Directory, Name.c_str(), &Existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!Found && errno != ENOENT) {
    *Failure = {ReplaceStep::InspectExisting, errno, ""};
    return false;
  }
  const bool Replacing = Found && S_ISREG(Existing.st_mode);
  const mode_t Mode = Replacing ? (Existing.st_mode & 07777) : NewFileMode;
  std::string Temporary;
  int File = -1;
  for (int Attempt = 0; File < 0 && Attempt < TemporaryNameAttempts; Attempt++) {
    if (!TemporaryName(Name, &Temporary)) {
      *Failure = {ReplaceStep::NoRandomName, errno, ""};
      return false;
    }
    // O_EXCL with O_NOFOLLOW: never a file or link another run or user put there.
    File = openat(Directory, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (File < 0 && errno != EEXIST) {
      break;
    }
  }
  if (File < 0) {
    *Failure = {ReplaceStep::CreateTemporary, errno, Temporary};
    return false;
  }
  flock(File, LOCK_EX);  // marks a live writer, for RemoveStaleTemporaries
  // The umask narrowed the mode at creation; a replaced file's mode is kept whole.
  bool Ok = (!Replacing || fchmod(File, Mode) == 0) && WriteAll(File, Bytes) && fsync(File) == 0;
  int Error = errno;
  if (close(File) != 0 && Ok) {
    Ok = false;
    Error = errno;
  }
  if (Ok && renameat(Directory, Temporary.c_str(), Directory, Name.c_str()) != 0) {
    Ok = false;
    Error = errno;
  }
  if (!Ok) {
    unlinkat(Directory, Temporary.c_str(), 0);
    *Failure = {ReplaceStep::Write, Error, Temporary};
  }
  return Ok;
}

bool IsTemporaryOf(const std::string& FileName, const std::string& Candidate) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string Prefix = "." + FileName.substr(0, TemporaryNameRoom) + ".";
  if (Candidate.size() != Prefix.size() + TemporaryRandomLength + 4 || Candidate.compare(0, Prefix.size(), Prefix) != 0 ||
      Candidate.compare(Candidate.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  const std::string Random = Candidate.substr(Prefix.size(), TemporaryRandomLength);
  return Random.find_first_not_of(Letters) == std::string::npos;
}

void RemoveStaleTemporaries(int Directory, const std::string& FileName) {
  const int Listing = openat(Directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* Entries = Listing < 0 ? nullptr : fdopendir(Listing);
  if (Entries == nullptr) {
    if (Listing >= 0) close(Listing);
    return;
  }
  std::vector<std::string> Candidates;
  while (const dirent* Entry = readdir(Entries)) {
    if (IsTemporaryOf(FileName, Entry->d_name)) Candidates.push_back(Entry->d_name);
  }
  closedir(Entries);
  for (const std::string& Name : Candidates) {
    // A regular file, never through a link, that no live writer holds locked; removed
    // only while it is still the file that was opened and found unlocked.
    const int File = openat(Directory, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (File < 0) continue;
    struct stat Opened, Named;
    if (fstat(File, &Opened) == 0 && S_ISREG(Opened.st_mode) && flock(File, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(Directory, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 && Named.st_dev == Opened.st_dev &&
        Named.st_ino == Opened.st_ino) {
      unlinkat(Directory, Name.c_str(), 0);
    }
    close(File);
  }
}

bool ReplaceFileLeavingNothing(const std::string& Path, const std::vector<uint8_t>& Bytes, mode_t NewFileMode,
                               ReplaceFailure* Failure) {
  const size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
  const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  const int Directory = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Directory < 0) {
    *Failure = {ReplaceStep::CreateTemporary, errno, ""};
    return false;
  }
  RemoveStaleTemporaries(Directory, Name);
  struct stat Existing;
  const bool Found = fstatat(Directory, Name.c_str(), &Existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!Found && errno != ENOENT) {
    *Failure = {ReplaceStep::InspectExisting, errno, ""};
    close(Directory);
    return false;
  }
  const bool Replacing = Found && S_ISREG(Existing.st_mode);
  const mode_t Mode = Replacing ? (Existing.st_mode & 07777) : NewFileMode;
  // An unnamed file in the folder: killed before it is linked in, the run leaves nothing.
  const int File = openat(Directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
  if (File < 0) {
    const int Error = errno;
    close(Directory);
    if (Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL) {
      return ReplaceFileAtomically(AT_FDCWD, Path, Bytes, NewFileMode, Failure);  // no O_TMPFILE here
    }
    *Failure = {ReplaceStep::CreateTemporary, Error, ""};
    return false;
  }
  flock(File, LOCK_EX);  // held from before the file has a name to the end
  bool Ok = (!Replacing || fchmod(File, Mode) == 0) && WriteAll(File, Bytes) && fsync(File) == 0;
  int Error = errno;
  char Self[64];
  std::snprintf(Self, sizeof(Self), "/proc/self/fd/%d", File);
  std::string Temporary;
  bool Linked = false;
  if (Ok && !Replacing) {
    // A new file gets its name directly, complete; EEXIST: another run made it meanwhile.
    Linked = linkat(AT_FDCWD, Self, Directory, Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!Linked && errno != EEXIST) {
      Ok = false;
      Error = errno;
    }
  }
  if (Ok && !Linked) {
    // Replacing: linked under a temporary name and renamed over the file at once, the
    // one step a kill can cut short; RemoveStaleTemporaries takes what that leaves.
    for (int Attempt = 0; Attempt < TemporaryNameAttempts; Attempt++) {
      if (!TemporaryName(Name, &Temporary)) {
        Ok = false;
        Error = errno;
        break;
      }
      if (linkat(AT_FDCWD, Self, Directory, Temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        Linked = true;
        break;
      }
      if (errno != EEXIST) {
        Ok = false;
        Error = errno;
        break;
      }
    }
    if (Ok && !Linked) {
      Ok = false;
      Error = EEXIST;
    }
    if (Ok && renameat(Directory, Temporary.c_str(), Directory, Name.c_str()) != 0) {
      Ok = false;
      Error = errno;
      unlinkat(Directory, Temporary.c_str(), 0);
    }
  }
  if (close(File) != 0 && Ok) {
    Ok = false;
    Error = errno;
  }
  if (Ok && fsync(Directory) != 0) {
    Ok = false;
    Error = errno;
  }
  close(Directory);
  if (!Ok) {
    *Failure = {ReplaceStep::Write, Error, Temporary};
  }
  return Ok;
}

bool IsReplacementTemporary(const std::string& FileName) {
  return FileName.size() > 5 && FileName[0] == '.' && FileName.compare(FileName.size() - 4, 4, ".tmp") == 0;
}
