// Making sure a tool's report reached its standard output before the tool says it is done.
#pragma once
#include <string>

// The exit status of a run whose report could not be written.
inline constexpr int ExitReportNotWritten = 1;

// Flushes std::cout and stdout and checks that everything written to them went out. When
// it did, returns ExitCode. When it did not (a full disk, a closed or broken descriptor),
// prints one line on standard error, "Tool: cannot write the report: No space left on
// device", followed by "; " and Note when Note is not empty (what did happen, such as a
// store that was saved), and returns ExitCode if it already names a failure, else
// ExitReportNotWritten: a lost report is never a success.
int FinishStandardOutput(const char* Tool, int ExitCode, const std::string& Note = "");
