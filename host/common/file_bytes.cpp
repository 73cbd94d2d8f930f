// Reading a whole file or stream, never more than a bound and never waiting on a FIFO.
#include "host/common/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string TooLarge(size_t Limit) { return "larger than " + std::to_string(Limit >> 20) + " MiB"; }

}  // namespace

bool ReadBoundedStream(int Descriptor, size_t Limit, std::vector<UINT8>* Bytes, std::string* Error) {
  Bytes->clear();
  UINT8 Chunk[65536];
  for (;;) {
    const ssize_t Count = read(Descriptor, Chunk, sizeof(Chunk));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      *Error = std::strerror(errno);
      return false;
    }
    if (Count == 0) {
      return true;
    }
    Bytes->insert(Bytes->end(), Chunk, Chunk + Count);
    if (Bytes->size() > Limit) {
      *Error = TooLarge(Limit);
      return false;
    }
  }
}

bool ReadBoundedFile(const std::string& Path, size_t Limit, std::vector<UINT8>* Bytes, std::string* Error,
                     FinalLink Links) {
  return ReadBoundedFileAt(AT_FDCWD, Path, Limit, Bytes, Error, Links);
}

bool ReadBoundedFileAt(int Directory, const std::string& Path, size_t Limit, std::vector<UINT8>* Bytes,
                       std::string* Error, FinalLink Links) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once (and is refused below)
  // instead of waiting forever; on a regular file it changes nothing.
  const int Flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (Links == FinalLink::Refuse ? O_NOFOLLOW : 0);
  const int File = openat(Directory, Path.c_str(), Flags);
  if (File < 0) {
    *Error = errno == ELOOP && Links == FinalLink::Refuse ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat Status;
  bool Ok = false;
  if (fstat(File, &Status) != 0) {
    *Error = std::strerror(errno);
  } else if (!S_ISREG(Status.st_mode)) {
    *Error = "not a regular file";
  } else if (Status.st_size > static_cast<off_t>(Limit)) {
    *Error = TooLarge(Limit);
  } else {
    Ok = ReadBoundedStream(File, Limit, Bytes, Error);
  }
  close(File);
  return Ok;
}
