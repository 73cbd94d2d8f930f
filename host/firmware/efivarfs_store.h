// Persistence of the simulated variable store in the layout of Linux efivarfs: one file
// per variable, named "Name-guid", holding the 4-byte little-endian attributes and then
// the data.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/firmware/variable_store.h"

// The longest file name a variable may have. The file system allows 255 bytes; the rest is
// kept for the temporary file of an atomic save, which adds a leading ".", a random part
// and a ".tmp" suffix.
inline constexpr size_t MaximumVariableFileName = 250;

// The file name of a variable: its name in UTF-8, "-", its GUID in lower case, e.g.
// ("SPLC", 92DAAF2F-...) -> "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea". Returns false
// with the reason in Error for a name that cannot be a plain file name of the store:
// empty, holding "/", "\", NUL or another control character, starting with ".", holding
// an unpaired surrogate, or giving a file name longer than MaximumVariableFileName.
bool VariableFileName(std::u16string_view Name, const EFI_GUID& Guid, std::string* FileName, std::string* Error);

// The inverse: "Name-guid" with a lower-case GUID and a name that VariableFileName would
// accept. Returns false with the reason in Error otherwise.
bool ParseVariableFileName(std::string_view FileName, VariableKey* Key, std::string* Error);

// The call the store makes to learn what its directory is (stat(2) by default). Only "no
// such file" (ENOENT) means the store is missing; a test replaces the call to see that
// every other failure refuses the store. Returns the call used before.
using EfivarfsStatCall = int (*)(const char* Path, struct stat* Status);
EfivarfsStatCall SetEfivarfsStatCall(EfivarfsStatCall Call);

// The call a save makes to bring its renames to the disk (fsync(2) of the store's
// directory by default). A save whose renames cannot be synced fails: its files are
// written, but may not survive a crash. A test replaces the call to see that. Returns the
// call used before.
using EfivarfsSyncCall = int (*)(int Descriptor);
EfivarfsSyncCall SetEfivarfsSyncCall(EfivarfsSyncCall Call);

// An exclusive hold on a store directory: an open descriptor of the directory with a
// flock(2) lock on it. Runs that lock the same store take turns, so each loads what the
// one before it saved; the lock goes with the process, even when it is killed.
class EfivarfsStoreLock {
 public:
  EfivarfsStoreLock() = default;
  EfivarfsStoreLock(EfivarfsStoreLock&& Other) noexcept;
  EfivarfsStoreLock& operator=(EfivarfsStoreLock&& Other) noexcept;
  EfivarfsStoreLock(const EfivarfsStoreLock&) = delete;
  EfivarfsStoreLock& operator=(const EfivarfsStoreLock&) = delete;
  ~EfivarfsStoreLock();

  bool Held() const { return Descriptor_ >= 0; }
  const std::filesystem::path& Directory() const { return Directory_; }
  int Descriptor() const { return Descriptor_; }

 private:
  friend bool LockEfivarfsStore(const std::filesystem::path& Directory, EfivarfsStoreLock* Lock, std::string* Error);
  int Descriptor_ = -1;
  std::filesystem::path Directory_;
};

// Locks the store Directory for this run, waiting while another run holds it. A missing
// Directory is created first, with its parents. A path whose status cannot be learned
// (any stat error but ENOENT: a symbolic link loop, a component too long, no permission,
// an I/O error), a symbolic link to nothing, or anything but a directory is refused: the
// result is false with one line in Error naming the store, and nothing is created.
bool LockEfivarfsStore(const std::filesystem::path& Directory, EfivarfsStoreLock* Lock, std::string* Error);

// Reads every variable file of Directory into Variables. A missing directory (ENOENT, and
// no dangling symbolic link in its place) is an empty store; a directory whose status
// cannot be learned, or that is not a directory, is refused as LockEfivarfsStore refuses
// it. Hidden files (a leading ".", such as the temporary file of an interrupted save)
// are skipped. A file that is not a well-formed variable (a name without a valid GUID, not
// a regular file, shorter than 4 bytes) stops the load: the result is false, Error is one
// line naming the file, and Variables is left as it was. Nothing on disk is changed.
bool LoadEfivarfsStore(const std::filesystem::path& Directory, VariableStore* Variables, std::string* Error);

// Brings the locked store from the state Before to the state After: each variable of
// After that is new or differs from Before is written, each variable of Before that After
// no longer holds is removed; unchanged variables are not touched. Leftovers of a run that
// died while saving (hidden regular files ending in ".tmp") are removed first; only a run
// holding the lock can know that their writer is gone. Each file is written atomically: a
// temporary file with a name of its own, created exclusively (never through a link) with
// the mode of the file it replaces, flushed to disk, then renamed over the variable's
// file, so each file holds either its old or its new content. Every name is checked
// before anything is written, so an unsafe name writes nothing. Written receives the file
// names written or removed, in order; on failure the files not in it were not touched.
// Returns false with a one-line Error on the first failure.
bool SaveEfivarfsStore(const EfivarfsStoreLock& Store, const VariableStore& Before, const VariableStore& After,
                       std::vector<std::string>* Written, std::string* Error);
