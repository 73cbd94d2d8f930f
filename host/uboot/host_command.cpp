// Host programs run with fork and exec, their output read through a pipe.
#include "host/uboot/host_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Runs one program in a forked child and gathers its output through a pipe until end of file, then
// reaps it for the exit code. The output is drained before waitpid because a child blocked on a
// full pipe would never exit.
HostCommandResult RunHostCommand(const std::vector<std::string>& Arguments) {
  HostCommandResult Result;
  int Pipe[2];
  if (Arguments.empty() || pipe2(Pipe, O_CLOEXEC) != 0) {
    Result.Output = "cannot start: " + CommandLine(Arguments);
    return Result;
  }
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  pid_t Child = fork();
  if (Child == 0) {
    int Null = open("/dev/null", O_RDONLY);
    dup2(Null, 0);
    // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive execvp while the
    // pipe's own two are closed by it.
    dup2(Pipe[1], 1);
    dup2(Pipe[1], 2);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    execvp(Argv[0], Argv.data());
    const char Message[] = "exec failed\n";
    [[maybe_unused]] ssize_t Written = write(2, Message, sizeof(Message) - 1);
    _exit(127);
  }
  // The parent must drop its write end, or read would never see end of file after the child ends.
  close(Pipe[1]);
  if (Child < 0) {
    close(Pipe[0]);
    Result.Output = "cannot fork for: " + CommandLine(Arguments);
    return Result;
  }
  char Buffer[4096];
  for (;;) {
    ssize_t Count = read(Pipe[0], Buffer, sizeof(Buffer));
    if (Count > 0) {
      Result.Output.append(Buffer, static_cast<size_t>(Count));
    } else if (Count == 0 || errno != EINTR) {
      break;
    }
  }
  close(Pipe[0]);
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}

std::string CommandLine(const std::vector<std::string>& Arguments) {
  std::string Line;
  for (const std::string& Argument : Arguments) {
    if (!Line.empty()) Line += ' ';
    Line += Argument;
  }
  return Line;
}
