// Runs a tool with its standard streams redirected to files (see tool_run.h).
#include "tests/support/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>

#include "tests/support/temporary_directory.h"

// Runs a program to its end with standard input, output and error tied to files in Scratch, then
// returns its exit code and what it wrote. Files rather than pipes mean that the child cannot
// block on a full pipe while the parent waits. The file names are fixed, so runs that overlap in
// time need separate Scratch directories.
extern char** environ;

namespace {

std::string ReadAll(const std::filesystem::path& Path) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

}  // namespace

ToolRun RunTool(const std::string& Program, const std::vector<std::string>& Arguments,
                const std::filesystem::path& Scratch, const std::string& Input,
                const std::filesystem::path& Output) {
  const std::filesystem::path InPath = Scratch / "tool-stdin", OutPath = Scratch / "tool-stdout",
                              ErrPath = Scratch / "tool-stderr";
  WriteFileBytes(InPath, std::vector<uint8_t>(Input.begin(), Input.end()));
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, InPath.c_str(), O_RDONLY, 0);
  if (Output.empty()) {
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> Words = {Program};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);

  ToolRun Run;
  pid_t Child = 0;
  const int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned == 0) {
    int Status = 0;
    if (waitpid(Child, &Status, 0) == Child && WIFEXITED(Status)) {
      Run.ExitCode = WEXITSTATUS(Status);
    }
    if (Output.empty()) Run.Out = ReadAll(OutPath);
    Run.Err = ReadAll(ErrPath);
  } else {
    Run.Err = "cannot run " + Program;
  }
  std::filesystem::remove(InPath);
  std::filesystem::remove(OutPath);
  std::filesystem::remove(ErrPath);
  return Run;
}
