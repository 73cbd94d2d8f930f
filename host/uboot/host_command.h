// Running a host program (mtools, QEMU's helpers) without a shell and collecting what
// it printed.
#pragma once
#include <string>
#include <vector>

struct HostCommandResult {
  int ExitCode = -1;   // the exit status, or -1 when it did not exit normally or could not start
  std::string Output;  // standard output and standard error, interleaved as written
};

// Runs Arguments[0] (looked up in PATH) with the rest as its arguments, standard input
// from /dev/null, and the environment plus MTOOLS_SKIP_CHECK=1 (mtools would otherwise
// refuse a partition image whose geometry it does not like). Waits for it to end. A
// program that is not in PATH is not started: ExitCode -1, and Output says so.
HostCommandResult RunHostCommand(const std::vector<std::string>& Arguments);

// Arguments as one line for a message: "mcopy -i disk.img@@1M ::/a ."
std::string CommandLine(const std::vector<std::string>& Arguments);
