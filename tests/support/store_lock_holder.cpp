// A child process holding a store's lock (see store_lock_holder.h).
#include "tests/support/store_lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

StoreLockHolder::StoreLockHolder(const std::filesystem::path& Directory) {
  int Ready[2];
  if (pipe(Ready) != 0) return;
  Pid_ = fork();
  if (Pid_ == 0) {
    const int Held = open(Directory.c_str(), O_RDONLY | O_DIRECTORY);
    const char Byte = Held >= 0 && flock(Held, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(Ready[1], &Byte, 1);
    for (;;) pause();
  }
  close(Ready[1]);
  char Byte = 0;
  if (Pid_ > 0 && (read(Ready[0], &Byte, 1) != 1 || Byte != 'y')) Kill();
  close(Ready[0]);
}

StoreLockHolder::~StoreLockHolder() { Kill(); }

void StoreLockHolder::Kill() {
  if (Pid_ > 0) {
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
  }
  Pid_ = -1;
}
