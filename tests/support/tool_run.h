// Runs one of the project's command-line tools as a user would, without a shell, and
// collects what it printed and how it exited.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
  int ExitCode = -1;  // the exit status, or -1 when the tool did not exit normally
  std::string Out;
  std::string Err;
};

// Runs Program with Arguments and Input on its standard input. Scratch holds the
// captured streams while the tool runs; they are removed afterwards. With Output given
// (such as /dev/full) standard output goes there instead, and Out stays empty.
ToolRun RunTool(const std::string& Program, const std::vector<std::string>& Arguments,
                const std::filesystem::path& Scratch, const std::string& Input = "",
                const std::filesystem::path& Output = {});
