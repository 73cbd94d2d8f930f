// Host programs started without a shell: found in PATH, with mtools' check switched off
// in their environment, their output and exit status collected; a program that is not
// there is said to be missing instead of being run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/uboot/host_command.h"

namespace {

TEST(HostCommand, RunsAProgramFromPathWithMtoolsCheckOff) {
  ASSERT_EQ(setenv("MTOOLS_SKIP_CHECK", "0", 1), 0);
  const HostCommandResult Result =
      RunHostCommand({"sh", "-c", "printf '%s|' \"$MTOOLS_SKIP_CHECK\" a; echo b >&2; exit 3"});
  unsetenv("MTOOLS_SKIP_CHECK");
  EXPECT_EQ(Result.ExitCode, 3);
  EXPECT_EQ(Result.Output, "1|a|b\n");
}

TEST(HostCommand, KeepsTheRestOfTheEnvironment) {
  ASSERT_EQ(setenv("HOST_COMMAND_TEST_VALUE", "kept", 1), 0);
  const HostCommandResult Result = RunHostCommand({"sh", "-c", "printf %s \"$HOST_COMMAND_TEST_VALUE\""});
  unsetenv("HOST_COMMAND_TEST_VALUE");
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(Result.Output, "kept");
}

// Its message never says "not found", which a caller reads as mtools' word for a
// missing file on the disk.
TEST(HostCommand, AProgramNotInPathIsNotStarted) {
  const HostCommandResult Result = RunHostCommand({"no-such-program-here", "x"});
  EXPECT_EQ(Result.ExitCode, -1);
  EXPECT_EQ(Result.Output, "cannot start: no-such-program-here x (no program of that name in PATH)");
  const HostCommandResult Empty = RunHostCommand({});
  EXPECT_EQ(Empty.ExitCode, -1);
  EXPECT_EQ(Empty.Output, "cannot start: ");
}

}  // namespace
