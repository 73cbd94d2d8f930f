// One command-line grammar for the project's tools. Each tool describes its commands
// and options once, in a ToolTable; the parser, the --help text, the manual page and the
// bash completion are all made from that table, so they cannot drift apart.
//
// The grammar is getopt_long's: --name=VALUE and --name VALUE, -x VALUE and -xVALUE,
// switches bundled (-jn), a unique prefix of a long name, "--" ending the options, and
// operands anywhere among the options. --help (-h) and --version (-V) work with every
// command.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the shell offers to complete a value or an operand with.
enum class CompletionKind { None, File, Directory };

struct OptionRow {
  const char* Long;   // "store", given as --store
  char Short;         // 's' for -s, or 0 for none
  const char* Value;  // the value's name in the help ("DIR"), or nullptr for a switch
  CompletionKind Completion;
  const char* Help;   // what the option does, as sentences; the help and manual wrap it
};

struct CommandRow {
  const char* Name;      // "parse"; "" for the tool's default command (no name given)
  const char* Synopsis;  // what follows the command's name in a usage line
  const char* Help;      // what the command does, as sentences
  std::span<const OptionRow> Options;
  const char* Operand;   // the operands' name in messages ("HEX"), or nullptr for none
  size_t MinimumOperands;
  size_t MaximumOperands;
  CompletionKind OperandCompletion;
};

struct ToolTable {
  const char* Name;         // "devpath"
  const char* Summary;      // one line: what the tool is
  const char* Description;  // a paragraph before the commands
  std::span<const CommandRow> Commands;  // a default command ("") comes first
  const char* ExitStatus;   // the exit statuses, as sentences
  const char* Version;      // printed by --version after the tool's name
};

// Every tool answers these two, with every command.
extern const OptionRow HelpOption;
extern const OptionRow VersionOption;

// Bad usage: the one exit status every tool gives for it.
constexpr int ExitUsage = 2;

struct GivenOption {
  const OptionRow* Option;
  std::string Value;  // empty for a switch
};

struct CommandLine {
  const CommandRow* Command = nullptr;
  std::vector<GivenOption> Options;  // in the order given
  std::vector<std::string> Operands;
  bool Help = false;
  bool Version = false;

  bool Has(std::string_view Long) const;
  // The value of the last --Long given, or nullptr.
  const std::string* Value(std::string_view Long) const;
  // Every value of --Long, in order.
  std::vector<std::string> Values(std::string_view Long) const;
};

// Parses the arguments after the program's name against Tool. The first argument picks
// the command; a tool with a default command takes any other first argument as that
// command's. Returns false with one line in *Error, naming the bad argument and ending
// in "(see --help)", for an unknown command or option, a missing or unwanted value, or
// too few or too many operands. --help or --version anywhere sets Help or Version and
// succeeds without checking the rest.
//   {"text", "--nodes", "7FFF0400"}       -> command "text", option nodes, operand 7FFF0400
//   {"--store=/tmp/s"} (default command)  -> option store with value "/tmp/s"
//   {"boot", "--nodes"}                   -> false, unknown option "--nodes" for boot (see --help)
bool ParseCommandLine(const ToolTable& Tool, const std::vector<std::string>& Arguments, CommandLine* Parsed,
                      std::string* Error);

// What a tool's main does first: parses its arguments (Values[0] is the program) and
// answers a usage error (one line on standard error), --help or a command named "help"
// (the help text), or --version ("devpath 0.1.0") itself. Returns the exit status when
// it answered (ExitUsage, or 0 with the text written to standard output, which the tool
// still checks with FinishStandardOutput), nullopt to go on with *Parsed.
std::optional<int> StartCommandLine(const ToolTable& Tool, int Count, char** Values, CommandLine* Parsed);

// The one form of a usage message: Message (control characters escaped) followed by
// " (see --help)". Tools use it for their own checks (two options that exclude each other).
std::string UsageMessage(std::string_view Message);

// Prints "Tool: Message\n" to standard error, Message made one line, and returns ExitUsage.
int ReportUsageError(const ToolTable& Tool, std::string_view Message);

// The text --help prints: usage lines, each command with its options, the exit statuses;
// wrapped to 80 columns.
std::string HelpText(const ToolTable& Tool);

// The tool's manual page, in roff (man(7) macros), section 1.
std::string ManualPage(const ToolTable& Tool);

// A bash completion script for the tool: commands, each command's options, and file or
// directory names where a value or an operand is one.
std::string BashCompletion(const ToolTable& Tool);
