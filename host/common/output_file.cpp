// A tool's output file: its target checked, its bytes written whole.
#include "host/common/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/common/atomic_file.h"

bool OutputTarget(const std::string& File, std::string* Target, std::string* Error) {
  struct stat Status;
  if (lstat(File.c_str(), &Status) != 0) {
    if (errno != ENOENT) {
      *Error = std::strerror(errno);
      return false;
    }
    // A new file: its folder must be there, or the name is bad input like any other.
    const size_t Slash = File.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : File.substr(0, Slash);
    if (stat(Folder.c_str(), &Status) != 0) {
      *Error = errno == ENOENT ? "no such folder" : "its folder: " + std::string(std::strerror(errno));
      return false;
    }
    *Target = File;
    return true;
  }
  *Target = File;
  if (S_ISLNK(Status.st_mode)) {
    char* Resolved = realpath(File.c_str(), nullptr);
    if (Resolved == nullptr) {
      *Error = errno == ENOENT ? "a symbolic link to nothing" : std::string("a symbolic link: ") + std::strerror(errno);
      return false;
    }
    *Target = Resolved;
    std::free(Resolved);
    if (stat(Target->c_str(), &Status) != 0 || !S_ISREG(Status.st_mode)) {
      *Error = "a symbolic link to something other than a regular file";
      return false;
    }
  } else if (!S_ISREG(Status.st_mode)) {
    *Error = "not a regular file";
    return false;
  }
  return true;
}

bool WriteFileWhole(const std::string& Target, const std::vector<uint8_t>& Bytes, std::string* Error) {
  ReplaceFailure Failure;
  if (ReplaceFileLeavingNothing(Target, Bytes, 0666, &Failure)) {
    return true;
  }
  *Error = Failure.Step == ReplaceStep::Write             ? std::string("cannot write: ") + std::strerror(Failure.Errno)
           : Failure.Step == ReplaceStep::InspectExisting ? std::string("its mode cannot be learned: ") +
                                                                std::strerror(Failure.Errno)
                                                          : std::string("cannot create a file beside it: ") +
                                                                std::strerror(Failure.Errno);
  return false;
}

