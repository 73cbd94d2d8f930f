// Another process holding a store's lock, for the tests of waiting runs.
#pragma once
#include <sys/types.h>

#include <filesystem>

// A child process that takes the flock on Directory as a run of the store does and holds
// it until Kill (or the object goes). Pid is -1 when the child could not take the lock.
class StoreLockHolder {
 public:
  explicit StoreLockHolder(const std::filesystem::path& Directory);
  ~StoreLockHolder();
  StoreLockHolder(const StoreLockHolder&) = delete;
  StoreLockHolder& operator=(const StoreLockHolder&) = delete;
  pid_t Pid() const { return Pid_; }
  void Kill();

 private:
  pid_t Pid_ = -1;
};
