// Persistence of the simulated variable store in the layout of Linux efivarfs: one file
// per variable, named "Name-guid", holding the 4-byte little-endian attributes and then
// the data.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/firmware/variable_store.h"

// The longest file name a variable may have. The file system allows 255 bytes; the rest is
// kept for the temporary file of an atomic save, which adds a leading ".", a random part
// and a ".tmp" suffix.
inline constexpr size_t MaximumVariableFileName = 250;

// The file name of a variable: its name in UTF-8, "-", its GUID in lower case, e.g.
// ("SPLC", 92DAAF2F-...) -> "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea". Returns false
// with the reason in Error for a name that cannot be a plain file name of the store:
// empty, holding "/", "\", NUL or another control character (C0, DEL or C1, U+0080 to
// U+009F), starting with ".", holding an unpaired surrogate, or giving a file name longer
// than MaximumVariableFileName.
bool VariableFileName(std::u16string_view Name, const EFI_GUID& Guid, std::string* FileName, std::string* Error);

// The inverse: "Name-guid" with a lower-case GUID and a name that VariableFileName would
// accept. Returns false with the reason in Error otherwise.
bool ParseVariableFileName(std::string_view FileName, VariableKey* Key, std::string* Error);

// The call the store makes to learn what its directory is (stat(2) by default). Only "no
// such file" (ENOENT) means the store is missing; a test replaces the call to see that
// every other failure refuses the store. Returns the call used before.
using EfivarfsStatCall = int (*)(const char* Path, struct stat* Status);
EfivarfsStatCall SetEfivarfsStatCall(EfivarfsStatCall Call);

using EfivarfsFileStatCall = FileStatusCall;

// The call a save makes to bring its renames to the disk (fsync(2) of the store's
// directory by default). A save whose renames cannot be synced fails: its files are
// written, but may not survive a crash. A test replaces the call to see that. Returns the
// call used before.
using EfivarfsSyncCall = int (*)(int Descriptor);
EfivarfsSyncCall SetEfivarfsSyncCall(EfivarfsSyncCall Call);

// The call a save makes to learn the mode of a variable file it replaces (fstatat(2) by
// default). Only ENOENT makes the file new; a test replaces the call to see that every
// other failure refuses the save instead of widening the file's mode. Returns the call
// used before.
EfivarfsFileStatCall SetEfivarfsFileStatCall(EfivarfsFileStatCall Call);

// Called with the store's path right after its lock is taken and before the run checks
// that the path still names the locked directory; nothing by default. A test moves or
// retargets the store here to stand for another process doing so while the run waited.
// Returns the hook used before.
using EfivarfsLockedHook = void (*)(const std::filesystem::path& Directory);
EfivarfsLockedHook SetEfivarfsLockedHook(EfivarfsLockedHook Hook);

// An exclusive hold on a store directory: an open descriptor of the directory with a
// flock(2) lock on it. Runs that lock the same store take turns, so each loads what the
// one before it saved; the lock goes with the process, even when it is killed. Loading and
// saving go through the descriptor, so they reach the directory that was locked even when
// its path comes to name another one.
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
  friend struct EfivarfsStoreLockAccess;
  int Descriptor_ = -1;
  std::filesystem::path Directory_;
};

// How a run waits for a store another run holds.
struct EfivarfsLockWait {
  // The longest wait; none: as long as it takes, so that runs on one store take turns.
  std::optional<std::chrono::milliseconds> Limit;
  // Called once, with one line naming the store and (where /proc/locks tells it) the
  // holder's process id, when the lock is still taken after NoticeAfter.
  std::function<void(const std::string& Line)> Notice;
  std::chrono::milliseconds NoticeAfter{1000};
};

enum class EfivarfsLockOutcome {
  Locked,
  Refused,   // the store cannot be used; Error says why
  TimedOut,  // Wait.Limit ran out with the lock still held by another run
};

// Locks the store Directory for this run, waiting as Wait says while another run holds
// it. A missing Directory is created first, with its parents. A path whose status cannot
// be learned (any stat error but ENOENT: a symbolic link loop, a component too long, no
// permission, an I/O error), a symbolic link to nothing, or anything but a directory is
// refused, and nothing is created. Once locked, the path must still name the directory
// that was opened and locked (the same device and inode): a store moved away, replaced
// or retargeted by a symbolic link while the run waited is refused, since loading one
// directory and saving into another would write one store's state over the other. Every
// outcome but Locked comes with one line in Error naming the store.
EfivarfsLockOutcome LockEfivarfsStore(const std::filesystem::path& Directory, EfivarfsStoreLock* Lock,
                                      std::string* Error, const EfivarfsLockWait& Wait = {});

// The process id /proc/locks (its text in ProcLocks) gives for the flock(2) lock on the
// file Device:Inode, or 0 when it names none. Waiters' lines ("->") are skipped.
long FlockHolder(std::string_view ProcLocks, dev_t Device, ino_t Inode);

// Reads every variable file of the locked store into Variables, through the lock's
// descriptor. Hidden files (a leading ".", such as the temporary file of an interrupted
// save) are skipped. A file that is not a well-formed variable (a name without a valid
// GUID, not a regular file, a symbolic link, shorter than 4 bytes) stops the load: the
// result is false, Error is one line naming the file, and Variables is left as it was.
// Nothing on disk is changed.
bool LoadEfivarfsStore(const EfivarfsStoreLock& Store, VariableStore* Variables, std::string* Error);

// The same for a store that is only read, not locked: a missing directory (ENOENT, and no
// dangling symbolic link in its place) is an empty store; a directory whose status cannot
// be learned, or that is not a directory, is refused as LockEfivarfsStore refuses it.
bool LoadEfivarfsStore(const std::filesystem::path& Directory, VariableStore* Variables, std::string* Error);

// Brings the locked store from the state Before to the state After: each variable of
// After that is new or differs from Before (in its data or its attributes) is written,
// each variable of Before that After no longer holds is removed; unchanged variables are
// not touched. Leftovers of a run that died while saving (hidden regular files ending in
// ".tmp") are removed first; only a run holding the lock can know that their writer is
// gone. Each file is written atomically: a temporary file with a name of its own, created
// exclusively (never through a link) with the mode of the file it replaces, flushed to
// disk, then renamed over the variable's file, so each file holds either its old or its
// new content. A file whose mode cannot be learned (any error but ENOENT) is not replaced.
// Every name is checked before anything is written, so an unsafe name writes nothing.
// Written receives the file names written or removed, in order; on failure the files not
// in it were not touched. Returns false with a one-line Error on the first failure.
bool SaveEfivarfsStore(const EfivarfsStoreLock& Store, const VariableStore& Before, const VariableStore& After,
                       std::vector<std::string>* Written, std::string* Error);
