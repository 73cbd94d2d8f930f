// Replacing a file through a uniquely named temporary file beside it.
#include "host/common/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

bool IsReplacementTemporary(const std::string& FileName) {
  return FileName.size() > 5 && FileName[0] == '.' && FileName.compare(FileName.size() - 4, 4, ".tmp") == 0;
}
