// Reading a whole file, never more than a bound.
#include "host/firmware/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadBoundedFile(const std::string& Path, size_t Limit, bool RegularOnly, std::vector<UINT8>* Bytes,
                     std::string* Error) {
  const std::string TooLarge = "larger than " + std::to_string(Limit >> 20) + " MiB";
  // Without blocking when only a regular file will do, so that opening a FIFO with no
  // writer returns at once and is refused below instead of waiting forever.
  const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC | (RegularOnly ? O_NONBLOCK : 0));
  if (File < 0) {
    *Error = std::strerror(errno);
    return false;
  }
  if (RegularOnly) {
    struct stat Status;
    if (fstat(File, &Status) != 0 || !S_ISREG(Status.st_mode)) {
      *Error = "not a regular file";
      close(File);
      return false;
    }
    if (Status.st_size > static_cast<off_t>(Limit)) {
      *Error = TooLarge;
      close(File);
      return false;
    }
  }
  Bytes->clear();
  UINT8 Chunk[65536];
  for (;;) {
    const ssize_t Count = read(File, Chunk, sizeof(Chunk));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      *Error = std::strerror(errno);
      close(File);
      return false;
    }
    if (Count == 0) {
      break;
    }
    Bytes->insert(Bytes->end(), Chunk, Chunk + Count);
    if (Bytes->size() > Limit) {
      *Error = TooLarge;
      close(File);
      return false;
    }
  }
  close(File);
  return true;
}
