// Replacing a file whole, so that a reader (or a crash) sees its old content or its new
// one, never a torn mix.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Which step of ReplaceFileAtomically failed.
enum class ReplaceStep {
  InspectExisting,  // the status of the file being replaced could not be learned
  NoRandomName,     // the system gave no randomness for the temporary file's name
  CreateTemporary,  // the temporary file could not be created
  Write,            // writing, flushing, closing or renaming it failed
};

struct ReplaceFailure {
  ReplaceStep Step = ReplaceStep::Write;
  int Errno = 0;          // the failing call's errno
  std::string Temporary;  // the temporary file's name (relative as Name is), once chosen
};

// How the file being replaced is inspected: fstatat(2), or a test's stand-in for it.
using FileStatusCall = int (*)(int Directory, const char* Name, struct stat* Status, int Flags);

// Replaces the file Name, relative to the directory open as Directory (or to the working
// directory with AT_FDCWD, where Name may be any path), with Bytes. The bytes go to a new
// temporary file beside it, named as IsReplacementTemporary recognises, created
// exclusively and never through a link (a name already taken is tried again with new
// letters), flushed to disk and then renamed over Name. A regular file being replaced
// keeps its mode; a new one is created with NewFileMode less the umask. Only ENOENT from
// Status makes Name new; any other failure to inspect it fails at ReplaceStep::
// InspectExisting before anything is created, since replacing a file whose mode is
// unknown could widen it. Flushing the
// directory is left to the caller, which may rename many files first. Returns false, with
// the step, its errno and the temporary name in Failure, when anything fails; the
// temporary file is then removed and Name is as it was.
bool ReplaceFileAtomically(int Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                           mode_t NewFileMode, ReplaceFailure* Failure, FileStatusCall Status = ::fstatat);

// True for a file name that may be a temporary file of ReplaceFileAtomically: a leading
// "." and a ".tmp" ending (the whole form is ".", the replaced file's name cut to fit 255
// bytes, ".", eight random letters and digits, ".tmp"; older runs left the letters out).
// Such a file outlives only a process that died while replacing.
bool IsReplacementTemporary(const std::string& FileName);
