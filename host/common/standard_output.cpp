// Checking standard output before a tool exits.
#include "host/common/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int FinishStandardOutput(const char* Tool, int ExitCode, const std::string& Note) {
  // A write that failed already (a report larger than the buffer) marked the stream; its
  // reason is still in errno when, as in these tools, writing the report is the last
  // thing done before exit. std::cout is synchronised with stdio: its flush is a flush of
  // stdout, which may be the write that fails, so errno is taken after each of the two.
  int Failure = std::ferror(stdout) || std::cout.fail() ? errno : 0;
  errno = 0;
  std::cout.flush();
  if (Failure == 0) Failure = errno;
  errno = 0;
  const bool Flushed = std::fflush(stdout) == 0;
  if (!Flushed && errno != 0) Failure = errno;
  if (Flushed && !std::ferror(stdout) && !std::cout.fail()) {
    return ExitCode;
  }
  const std::string Reason = Failure != 0 ? std::strerror(Failure) : "an earlier write failed";
  std::fprintf(stderr, "%s: cannot write the report: %s%s\n", Tool, Reason.c_str(),
               Note.empty() ? "" : ("; " + Note).c_str());
  return ExitCode != 0 ? ExitCode : ExitReportNotWritten;
}
