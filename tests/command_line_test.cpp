// The tools' one command-line grammar: a small table of its own parsed row by row, and
// the three tools' refusals of wrong usage, as a user sees them.
#include "host/common/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"
#include "tests/support/tool_run.h"

namespace {

// A tool with a default command and two named ones: enough for every rule.
constexpr OptionRow DefaultOptions[] = {
    {"store", 's', "DIR", CompletionKind::Directory, "A store."},
    {"setup", 0, "FILE", CompletionKind::File, "A setup."},
    {"setup-efivarfs", 0, "FILE", CompletionKind::File, "A setup from efivarfs."},
    {"json", 'j', nullptr, CompletionKind::None, "JSON."},
    {"calls", 'c', nullptr, CompletionKind::None, "Calls."},
};
constexpr OptionRow ListOptions[] = {
    {"out", 'o', "FILE", CompletionKind::File, "Output."},
};
constexpr CommandRow Commands[] = {
    {"", "[--store DIR] [--json]", "Boots.", DefaultOptions, nullptr, 0, 0, CompletionKind::None},
    {"list", "[--out FILE] FILE...", "Lists.", ListOptions, "FILE", 1, SIZE_MAX, CompletionKind::File},
    {"one", "NAME", "One.", {}, "NAME", 1, 1, CompletionKind::None},
};
constexpr ToolTable Fixture = {"fixture", "a fixture", "A fixture tool.", Commands, "0 or 2.", "9.9"};

struct Given {
  std::string Option;
  std::string Value;
  bool operator==(const Given&) const = default;
};

struct ParseRow {
  std::vector<std::string> Arguments;
  std::string Command;              // the command chosen, when accepted
  std::vector<Given> Options;       // in order
  std::vector<std::string> Operands;
  std::string Error;                // the message, when refused
};

TEST(CommandLine, ParsesTheTableRowByRow) {
  const std::vector<ParseRow> Rows = {
      {{}, "", {}, {}, ""},
      {{"--store", "/s", "--json"}, "", {{"store", "/s"}, {"json", ""}}, {}, ""},
      {{"--store=/s"}, "", {{"store", "/s"}}, {}, ""},
      {{"-s", "/s"}, "", {{"store", "/s"}}, {}, ""},
      {{"-s/s"}, "", {{"store", "/s"}}, {}, ""},
      {{"-jc"}, "", {{"json", ""}, {"calls", ""}}, {}, ""},
      {{"-js", "/s"}, "", {{"json", ""}, {"store", "/s"}}, {}, ""},
      {{"--sto", "/s"}, "", {{"store", "/s"}}, {}, ""},                 // a unique prefix
      {{"--setup", "a"}, "", {{"setup", "a"}}, {}, ""},                 // exact beats prefix
      {{"--store", "--json"}, "", {{"store", "--json"}}, {}, ""},       // a value may look like an option
      {{"--store="}, "", {{"store", ""}}, {}, ""},                      // the tool judges an empty value
      {{"list", "a", "--out", "o", "b"}, "list", {{"out", "o"}}, {"a", "b"}, ""},
      {{"list", "--", "-a", "--out"}, "list", {}, {"-a", "--out"}, ""},  // "--" ends the options
      {{"list", "-"}, "list", {}, {"-"}, ""},                           // "-" is an operand
      {{"one", "x"}, "one", {}, {"x"}, ""},
      {{"--bogus"}, "", {}, {}, "unknown option \"--bogus\" (see --help)"},
      {{"--bogus=1"}, "", {}, {}, "unknown option \"--bogus=1\" (see --help)"},
      {{"--set", "a"}, "", {}, {}, "ambiguous option \"--set\": --setup or --setup-efivarfs (see --help)"},
      {{"-x"}, "", {}, {}, "unknown option \"-x\" (see --help)"},
      {{"-jx"}, "", {}, {}, "unknown option \"-x\" (see --help)"},
      {{"--store"}, "", {}, {}, "option \"--store\" needs a value (see --help)"},
      {{"-s"}, "", {}, {}, "option \"--store\" needs a value (see --help)"},
      {{"--json=yes"}, "", {}, {}, "option \"--json\" takes no value (see --help)"},
      {{"stray"}, "", {}, {}, "unexpected argument \"stray\" (see --help)"},
      {{"list"}, "", {}, {}, "missing FILE for list (see --help)"},
      {{"list", "--store", "/s", "a"}, "", {}, {}, "unknown option \"--store\" for list (see --help)"},
      {{"list", "--out"}, "", {}, {}, "option \"--out\" needs a value for list (see --help)"},
      {{"one", "x", "y"}, "", {}, {}, "unexpected argument \"y\" for one (see --help)"},
      {{"--store", "a\nb", "x\ty"}, "", {}, {}, "unexpected argument \"x\\x09y\" (see --help)"},
      {{std::string(70, 'A')}, "", {}, {}, "unexpected argument \"" + std::string(60, 'A') + "...\" (see --help)"},
  };
  for (const ParseRow& Row : Rows) {
    std::string Shown;
    for (const std::string& Argument : Row.Arguments) Shown += " '" + Argument + "'";
    SCOPED_TRACE("fixture" + Shown);
    CommandLine Line;
    std::string Error;
    const bool Accepted = ParseCommandLine(Fixture, Row.Arguments, &Line, &Error);
    ASSERT_EQ(Accepted, Row.Error.empty()) << Error;
    if (!Accepted) {
      EXPECT_EQ(Error, Row.Error);
      continue;
    }
    ASSERT_NE(Line.Command, nullptr);
    EXPECT_EQ(std::string(Line.Command->Name), Row.Command);
    std::vector<Given> Options;
    for (const GivenOption& Option : Line.Options) Options.push_back({Option.Option->Long, Option.Value});
    EXPECT_EQ(Options, Row.Options);
    EXPECT_EQ(Line.Operands, Row.Operands);
    EXPECT_FALSE(Line.Help || Line.Version);
  }
}

// --help and --version win over anything else on the line, with every command; a later
// parse starts afresh (getopt keeps its place between calls unless told otherwise).
TEST(CommandLine, HelpAndVersionWinAndEachParseStartsAfresh) {
  const std::vector<std::vector<std::string>> Helps = {
      {"--help"}, {"-h"}, {"--bogus", "--help"}, {"list", "-h"}, {"one", "a", "b", "--help"}, {"-jh"}};
  for (const std::vector<std::string>& Arguments : Helps) {
    SCOPED_TRACE(Arguments.back());
    CommandLine Line;
    std::string Error;
    ASSERT_TRUE(ParseCommandLine(Fixture, Arguments, &Line, &Error)) << Error;
    EXPECT_TRUE(Line.Help);
  }
  CommandLine Line;
  std::string Error;
  ASSERT_TRUE(ParseCommandLine(Fixture, {"list", "-V"}, &Line, &Error)) << Error;
  EXPECT_TRUE(Line.Version);
  ASSERT_TRUE(ParseCommandLine(Fixture, {"list", "--", "--help"}, &Line, &Error)) << Error;  // an operand after "--"
  EXPECT_FALSE(Line.Help);
  EXPECT_EQ(Line.Operands, (std::vector<std::string>{"--help"}));
  ASSERT_FALSE(ParseCommandLine(Fixture, {"--json", "--bogus"}, &Line, &Error));
  ASSERT_TRUE(ParseCommandLine(Fixture, {"--json"}, &Line, &Error)) << Error;
  ASSERT_EQ(Line.Options.size(), 1u);
  EXPECT_EQ(Line.Value("store"), nullptr);
}

TEST(CommandLine, ValuesAreReadInOrderAndTheLastOneCounts) {
  CommandLine Line;
  std::string Error;
  ASSERT_TRUE(ParseCommandLine(Fixture, {"-s", "a", "--json", "--store=b"}, &Line, &Error)) << Error;
  EXPECT_TRUE(Line.Has("json"));
  EXPECT_FALSE(Line.Has("calls"));
  ASSERT_NE(Line.Value("store"), nullptr);
  EXPECT_EQ(*Line.Value("store"), "b");
  EXPECT_EQ(Line.Values("store"), (std::vector<std::string>{"a", "b"}));
}

// A tool without a default command needs one, and names the ones it has.
TEST(CommandLine, AToolWithoutADefaultCommandNamesItsCommands) {
  constexpr CommandRow Named[] = {
      {"text", "HEX", "Text.", {}, "HEX", 1, 1, CompletionKind::None},
      {"parse", "TEXT", "Parse.", {}, "TEXT", 1, 1, CompletionKind::None},
      {"boot", "", "Boot.", {}, nullptr, 0, 0, CompletionKind::None},
  };
  const ToolTable Tool = {"named", "s", "d", Named, "0.", "1"};
  struct Row {
    std::vector<std::string> Arguments;
    std::string Error;
  };
  for (const Row& Case : std::vector<Row>{
           {{}, "missing command: text, parse or boot (see --help)"},
           {{"txt"}, "unknown command \"txt\": text, parse or boot (see --help)"},
           {{"--json"}, "unknown option \"--json\" (see --help)"},
           {{"boot", "x"}, "unexpected argument \"x\" for boot (see --help)"},
       }) {
    CommandLine Line;
    std::string Error;
    EXPECT_FALSE(ParseCommandLine(Tool, Case.Arguments, &Line, &Error));
    EXPECT_EQ(Error, Case.Error);
  }
  CommandLine Line;
  std::string Error;
  ASSERT_TRUE(ParseCommandLine(Tool, {"--version"}, &Line, &Error)) << Error;
  EXPECT_TRUE(Line.Version);
}

// The three tools' refusals of wrong usage: one line on standard error in one style,
// nothing on standard output, exit status 2.
TEST(ToolUsage, EveryToolRefusesWrongUsageInOneStyle) {
  struct Row {
    std::string Program;
    std::vector<std::string> Arguments;
    std::string Error;
  };
  const std::vector<Row> Rows = {
      {REGPUBLISH_PATH, {"--bogus"}, "regpublish: unknown option \"--bogus\" (see --help)\n"},
      {REGPUBLISH_PATH, {"--store"}, "regpublish: option \"--store\" needs a value (see --help)\n"},
      {REGPUBLISH_PATH, {"--store="}, "regpublish: option \"--store\" needs a value (see --help)\n"},
      {REGPUBLISH_PATH, {"--json=1"}, "regpublish: option \"--json\" takes no value (see --help)\n"},
      {REGPUBLISH_PATH, {"extra"}, "regpublish: unexpected argument \"extra\" (see --help)\n"},
      {REGPUBLISH_PATH, {"check"}, "regpublish: check needs --store DIR (see --help)\n"},
      {REGPUBLISH_PATH, {"check", "--json"}, "regpublish: unknown option \"--json\" for check (see --help)\n"},
      {REGPUBLISH_PATH, {"decode"}, "regpublish: missing FILE for decode (see --help)\n"},
      {REGPUBLISH_PATH, {"make-setup", "SplcSelector=7"}, "regpublish: make-setup needs -o FILE (see --help)\n"},
      {REGPUBLISH_PATH, {"--fail", "GetVariable:1"},
       "regpublish: bad --fail value \"GetVariable:1\": expected SERVICE:N:STATUS, for example "
       "GetVariable:2:EFI_NOT_FOUND (see --help)\n"},
      {RUNFIRMWARE_PATH, {"--bogus"}, "runfirmware: unknown option \"--bogus\" (see --help)\n"},
      {RUNFIRMWARE_PATH, {"--setup"}, "runfirmware: option \"--setup\" needs a value (see --help)\n"},
      {RUNFIRMWARE_PATH, {"--no-lock-protocol"},
       "runfirmware: --images DIR is needed (scripts/run-firmware gives it) (see --help)\n"},
      {RUNFIRMWARE_PATH, {"--images", "a", "--setup", "b", "--setup", "c"},
       "runfirmware: option \"--setup\" is given twice (see --help)\n"},
      {RUNFIRMWARE_PATH, {"disk.img"}, "runfirmware: unexpected argument \"disk.img\" (see --help)\n"},
  };
  TemporaryDirectory Scratch;
  for (const Row& Case : Rows) {
    std::string Shown;
    for (const std::string& Argument : Case.Arguments) Shown += " '" + Argument + "'";
    SCOPED_TRACE(Case.Program + Shown);
    ToolRun Result = RunTool(Case.Program, Case.Arguments, Scratch.Path());
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, Case.Error);
  }
}

TEST(ToolUsage, EveryToolPrintsItsVersionAndHelp) {
  TemporaryDirectory Scratch;
  for (const auto& [Program, Name] : std::vector<std::pair<std::string, std::string>>{
           {REGPUBLISH_PATH, "regpublish"}, {DEVPATH_PATH, "devpath"}, {RUNFIRMWARE_PATH, "runfirmware"}}) {
    SCOPED_TRACE(Name);
    for (const char* Version : {"--version", "-V"}) {
      ToolRun Result = RunTool(Program, {Version}, Scratch.Path());
      EXPECT_EQ(Result.ExitCode, 0);
      EXPECT_EQ(Result.Out, Name + " " + REGULATORY_VERSION + "\n");
      EXPECT_EQ(Result.Err, "");
    }
    ToolRun Help = RunTool(Program, {"-h"}, Scratch.Path());
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_EQ(Help.Out.rfind("usage: " + Name + " ", 0), 0u) << Help.Out;
    EXPECT_NE(Help.Out.find("  -V, --version           Print the version and exit.\n"), std::string::npos) << Help.Out;
    EXPECT_EQ(Help.Err, "");
  }
}

// The manual pages written at build time render without a warning from groff, and show
// what man shows a user: the name line, the synopsis and each option.
TEST(ToolManuals, ManualPagesRenderAndShowEveryOption) {
  TemporaryDirectory Scratch;
  struct Page {
    std::string Tool;
    std::string NameLine;
    std::vector<std::string> Shown;
  };
  const std::vector<Page> Pages = {
      {"regpublish", "regpublish - run the regulatory driver against a simulated firmware",
       {"-s, --store DIR", "--fail SERVICE:N:STATUS", "COMMAND MAKE-SETUP", "-o, --output FILE", "EXIT STATUS"}},
      {"devpath", "devpath - device paths to text and back", {"-n, --nodes", "COMMAND BOOT", "--efivars DIR"}},
      {"runfirmware", "runfirmware - boot the regulatory driver on U-Boot", {"-i, --images DIR", "--console"}},
  };
  for (const Page& Case : Pages) {
    SCOPED_TRACE(Case.Tool);
    const std::string File = std::string(REGULATORY_SHARE_DIR) + "/man/man1/" + Case.Tool + ".1";
    ToolRun Checked = RunTool("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", File}, Scratch.Path());
    EXPECT_EQ(Checked.ExitCode, 0);
    EXPECT_EQ(Checked.Err, "") << "groff warns about " << File;
    // Rendered as plain text (no bold or underline), one long line a paragraph.
    ToolRun Shown = RunTool("/usr/bin/groff", {"-man", "-Tascii", "-P-cbou", "-rLL=200n", File}, Scratch.Path());
    ASSERT_EQ(Shown.ExitCode, 0) << Shown.Err;
    EXPECT_NE(Shown.Out.find(Case.NameLine), std::string::npos) << Shown.Out;
    for (const std::string& Text : Case.Shown) EXPECT_NE(Shown.Out.find(Text), std::string::npos) << Text;
  }
}

// The bash completions written at build time, sourced into bash and asked as bash asks
// them on a Tab: commands first, then each command's options, and file or directory
// names where a value or an operand is one.
TEST(ToolCompletions, BashCompletesCommandsOptionsAndFiles) {
  TemporaryDirectory Scratch;
  WriteFileBytes(Scratch.Path() / "path.bin", {0x7F, 0xFF, 0x04, 0x00});
  std::filesystem::create_directory(Scratch.Path() / "store");
  const std::string Here = Scratch.Path().string() + "/";
  struct Row {
    std::string Tool;
    std::vector<std::string> Words;  // the line so far; the last word is the one completed
    std::string Offered;             // COMPREPLY, one a line
  };
  const std::vector<Row> Rows = {
      {"devpath", {"devpath", ""}, "text\nexplain\nparse\nboot\nhelp\n"},
      {"devpath", {"devpath", "--"}, "--help\n--version\n"},
      {"devpath", {"devpath", "boot", "--"}, "--efivars\n--json\n--help\n--version\n"},
      {"devpath", {"devpath", "explain", "--n"}, ""},
      {"devpath", {"devpath", "text", "--file", Here + "pa"}, Here + "path.bin\n"},
      {"regpublish", {"regpublish", "d"}, "decode\n"},
      {"regpublish", {"regpublish", "--st"}, "--store\n"},
      {"regpublish", {"regpublish", "--store", Here + "st"}, Here + "store\n"},
      {"regpublish", {"regpublish", "check", "--s"}, "--store\n"},
      {"regpublish", {"regpublish", "decode", Here + "pa"}, Here + "path.bin\n"},
      {"regpublish", {"regpublish", "make-setup", "-"}, "--output\n-o\n--from\n--efivarfs\n--help\n-h\n--version\n-V\n"},
      {"runfirmware", {"runfirmware", "--images", Here + "s"}, Here + "store\n"},
      {"runfirmware", {"runfirmware", "--no"}, "--no-lock-protocol\n"},
  };
  for (const Row& Case : Rows) {
    std::string Words;
    for (const std::string& Word : Case.Words) Words += " '" + Word + "'";
    SCOPED_TRACE(Words);
    const std::string Script = "source '" + std::string(REGULATORY_SHARE_DIR) + "/bash-completion/completions/" +
                               Case.Tool + "'; COMP_WORDS=(" + Words + "); COMP_CWORD=" +
                               std::to_string(Case.Words.size() - 1) + "; _" + Case.Tool +
                               "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    ToolRun Result = RunTool("/bin/bash", {"--norc", "-c", Script}, Scratch.Path());
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Err, "");
    // printf prints one empty line for an empty COMPREPLY.
    EXPECT_EQ(Result.Out == "\n" ? "" : Result.Out, Case.Offered);
  }
}

}  // namespace
