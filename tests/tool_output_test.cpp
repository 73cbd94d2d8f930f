// The three tools as a user runs them with standard output on a full disk (the real
// /dev/full): the report is lost, so no run may exit 0; each says so in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

struct Row {
  const char* Program;
  std::vector<std::string> Arguments;
  std::string ExpectedError;
};

TEST(ToolOutput, AReportThatCannotBeWrittenFailsTheRun) {
  const std::string Full = "cannot write the report: No space left on device\n";
  const std::vector<Row> Rows = {
      {REGPUBLISH_PATH, {}, "regpublish: " + Full},
      {REGPUBLISH_PATH, {"--json"}, "regpublish: " + Full},
      // Larger than the stream's buffer: the write fails before the final flush.
      {REGPUBLISH_PATH, {"--json", "--calls", "--explain"}, "regpublish: " + Full},
      {REGPUBLISH_PATH, {"--help"}, "regpublish: " + Full},
      {REGPUBLISH_PATH, {"--version"}, "regpublish: " + Full},
      {DEVPATH_PATH, {"text", "7fff0400"}, "devpath: " + Full},
      {DEVPATH_PATH, {"text", "--json", "7fff0400"}, "devpath: " + Full},
      {DEVPATH_PATH, {"parse", "Pci(0x1F,0x2)"}, "devpath: " + Full},
      {DEVPATH_PATH, {"--help"}, "devpath: " + Full},
      {DEVPATH_PATH, {"--version"}, "devpath: " + Full},
      {RUNFIRMWARE_PATH, {"--help"}, "runfirmware: " + Full},
      {RUNFIRMWARE_PATH, {"--version"}, "runfirmware: " + Full},
  };
  TemporaryDirectory Scratch;
  for (const Row& Case : Rows) {
    std::string Shown = Case.Program;
    for (const std::string& Argument : Case.Arguments) Shown += " " + Argument;
    SCOPED_TRACE(Shown);
    const ToolRun Written = RunTool(Case.Program, Case.Arguments, Scratch.Path());
    EXPECT_EQ(Written.ExitCode, 0) << Written.Err;  // the same run succeeds where it can write
    EXPECT_FALSE(Written.Out.empty());
    const ToolRun Lost = RunTool(Case.Program, Case.Arguments, Scratch.Path(), "", "/dev/full");
    EXPECT_EQ(Lost.ExitCode, 1);
    EXPECT_EQ(Lost.Err, Case.ExpectedError);
  }
}

// The save is not undone by a lost report, and the line says that it happened.
TEST(ToolOutput, ALostReportOfASavedStoreSaysTheStoreWasSaved) {
  TemporaryDirectory Work;
  const std::filesystem::path Store = Work.Path() / "efivars";
  const ToolRun Lost = RunTool(REGPUBLISH_PATH, {"--store", Store.string(), "--json"}, Work.Path(), "", "/dev/full");
  EXPECT_EQ(Lost.ExitCode, 1);
  EXPECT_EQ(Lost.Err, "regpublish: cannot write the report: No space left on device; the store was saved\n");
  EXPECT_EQ(SnapshotDirectory(Store).size(), 11u);
  // Without a store there is nothing else to say.
  const ToolRun Failed = RunTool(REGPUBLISH_PATH, {"--fail", "SetVariable:1:EFI_DEVICE_ERROR"}, Work.Path(), "",
                                 "/dev/full");
  EXPECT_EQ(Failed.ExitCode, 1);
  EXPECT_EQ(Failed.Err, "regpublish: cannot write the report: No space left on device\n");
}

// decode and check only report; make-setup's file is written before its report is lost.
TEST(ToolOutput, ALostReportOfTheVariableCommandsFailsAndSaysWhatWasWritten) {
  TemporaryDirectory Work;
  const std::string Full = "regpublish: cannot write the report: No space left on device";
  const std::filesystem::path Store = Work.Path() / "efivars";
  ASSERT_EQ(RunTool(REGPUBLISH_PATH, {"--store", Store.string()}, Work.Path()).ExitCode, 0);
  for (const std::vector<std::string>& Arguments :
       {std::vector<std::string>{"decode", Store.string()}, {"check", "--store", Store.string()}}) {
    const ToolRun Lost = RunTool(REGPUBLISH_PATH, Arguments, Work.Path(), "", "/dev/full");
    EXPECT_EQ(Lost.ExitCode, 1) << Arguments[0];
    EXPECT_EQ(Lost.Err, Full + "\n") << Arguments[0];
  }
  const std::filesystem::path Setup = Work.Path() / "Setup.bin";
  const ToolRun Lost = RunTool(REGPUBLISH_PATH, {"make-setup", "SadsValue=1", "-o", Setup.string()}, Work.Path(), "",
                               "/dev/full");
  EXPECT_EQ(Lost.ExitCode, 1);
  EXPECT_EQ(Lost.Err, Full + "; the file \"" + Setup.string() + "\" was written\n");
  EXPECT_EQ(ReadFileBytes(Setup).size(), 3382u);
}

}  // namespace
