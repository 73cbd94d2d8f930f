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
// letters) and locked (flock) while it is written, flushed to disk and then renamed over
// Name. A regular file being replaced keeps its mode; a new one is created with
// NewFileMode less the umask. Only ENOENT from Status makes Name new; any other failure
// to inspect it fails at ReplaceStep::InspectExisting before anything is created, since
// replacing a file whose mode is unknown could widen it. Flushing the directory is left
// to the caller, which may rename many files first. Returns false, with the step, its
// errno and the temporary name in Failure, when anything fails; the temporary file is
// then removed and Name is as it was.
bool ReplaceFileAtomically(int Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                           mode_t NewFileMode, ReplaceFailure* Failure, FileStatusCall Status = ::fstatat);

// Replaces the file at Path as ReplaceFileAtomically does (whole, keeping a replaced
// file's mode, a new one NewFileMode less the umask, only ENOENT making it new), for a
// writer that holds no lock on the folder (a tool's output file). The bytes go to an
// unnamed file in Path's folder (O_TMPFILE), which gets a name only when complete: a new
// file is linked in as Path directly; an existing one is linked under a temporary name
// and renamed over Path at once, so a run killed at any other point leaves no temporary
// file. What a kill between those two steps leaves is removed by the next replacement of
// Path (RemoveStaleTemporaries). The folder is synced afterwards. Where the file system
// has no O_TMPFILE, ReplaceFileAtomically is used instead. Failure as there; a missing
// folder fails at ReplaceStep::CreateTemporary with ENOENT.
bool ReplaceFileLeavingNothing(const std::string& Path, const std::vector<uint8_t>& Bytes, mode_t NewFileMode,
                               ReplaceFailure* Failure);

// Removes the temporary files that replacements of FileName in the folder open as
// Directory left when their writer was killed: regular files named as that file's
// temporaries (IsTemporaryOf) that no live writer holds. Every writer here holds a flock
// on its temporary file from before it has that name until it is renamed, so an unlocked
// one has no writer left. Links, directories and other names are left alone.
void RemoveStaleTemporaries(int Directory, const std::string& FileName);

// True when Candidate is a temporary name of FileName as both replacements make them:
// ".", FileName cut to fit, ".", eight letters and digits, ".tmp".
bool IsTemporaryOf(const std::string& FileName, const std::string& Candidate);

// True for a file name that may be a temporary file of ReplaceFileAtomically: a leading
// "." and a ".tmp" ending (the whole form is ".", the replaced file's name cut to fit 255
// bytes, ".", eight random letters and digits, ".tmp"; older runs left the letters out).
// Such a file outlives only a process that died while replacing.
bool IsReplacementTemporary(const std::string& FileName);
