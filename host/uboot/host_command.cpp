// Host programs run with fork and exec, their output read through a pipe.
#include "host/uboot/host_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The program's file: Name itself when it holds a "/", else the first executable file of
// that name in PATH; empty when there is none.
std::string ProgramPath(const std::string& Name) {
  if (Name.find('/') != std::string::npos) return Name;
  const char* Path = getenv("PATH");
  std::string Directories = Path != nullptr ? Path : "/usr/local/bin:/usr/bin:/bin";
  size_t Start = 0;
  for (;;) {
    const size_t End = Directories.find(':', Start);
    std::string Directory = Directories.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    const std::string Candidate = (Directory.empty() ? std::string(".") : Directory) + "/" + Name;
    struct stat Status;
    if (stat(Candidate.c_str(), &Status) == 0 && S_ISREG(Status.st_mode) && access(Candidate.c_str(), X_OK) == 0) {
      return Candidate;
    }
    if (End == std::string::npos) return "";
    Start = End + 1;
  }
}

}  // namespace

HostCommandResult RunHostCommand(const std::vector<std::string>& Arguments) {
  HostCommandResult Result;
  // Everything the child needs is made before the fork: between fork and exec it calls
  // only async-signal-safe functions, so a lock another thread held at the fork (the
  // allocator's, the environment's) cannot hang it.
  const std::string Program = Arguments.empty() ? "" : ProgramPath(Arguments[0]);
  if (Program.empty()) {
    Result.Output = "cannot start: " + CommandLine(Arguments);
    if (!Arguments.empty()) Result.Output += " (no program of that name in PATH)";
    return Result;
  }
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  static const char SkipCheck[] = "MTOOLS_SKIP_CHECK=1";
  std::vector<char*> Environment;
  for (char** Variable = environ; *Variable != nullptr; Variable++) {
    if (std::strncmp(*Variable, "MTOOLS_SKIP_CHECK=", 18) != 0) Environment.push_back(*Variable);
  }
  Environment.push_back(const_cast<char*>(SkipCheck));
  Environment.push_back(nullptr);
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    Result.Output = "cannot start: " + CommandLine(Arguments);
    return Result;
  }
  pid_t Child = fork();
  if (Child == 0) {
    int Null = open("/dev/null", O_RDONLY);
    dup2(Null, 0);
    dup2(Pipe[1], 1);
    dup2(Pipe[1], 2);
    execve(Program.c_str(), Argv.data(), Environment.data());
    const char Message[] = "exec failed\n";
    [[maybe_unused]] ssize_t Written = write(2, Message, sizeof(Message) - 1);
    _exit(127);
  }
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
