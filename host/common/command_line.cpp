// The tools' command-line grammar over getopt_long, and the help, manual page and bash
// completion made from the same tables.
#include "host/common/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>

#include "host/common/message_text.h"

const OptionRow HelpOption = {"help", 'h', nullptr, CompletionKind::None, "Print this help and exit."};
const OptionRow VersionOption = {"version", 'V', nullptr, CompletionKind::None, "Print the version and exit."};

namespace {

// getopt_long's code for an option without a short form: past every character.
constexpr int FirstLongOnlyCode = 256;

// An argument as a message quotes it: control characters escaped, a long one (hex digits
// or a path's text) cut short so the message stays readable.
std::string Quoted(std::string_view Argument) {
  constexpr size_t Shown = 60;
  if (Argument.size() <= Shown) return "\"" + std::string(Argument) + "\"";
  return "\"" + std::string(Argument.substr(0, Shown)) + "...\"";
}

// " for parse" after a message about a named command's arguments; nothing for the default.
std::string ForCommand(const CommandRow& Command) {
  return Command.Name[0] == '\0' ? "" : std::string(" for ") + Command.Name;
}

std::vector<const OptionRow*> OptionsOf(const CommandRow* Command) {
  std::vector<const OptionRow*> Rows;
  if (Command != nullptr) {
    for (const OptionRow& Row : Command->Options) Rows.push_back(&Row);
  }
  Rows.push_back(&HelpOption);
  Rows.push_back(&VersionOption);
  return Rows;
}

int CodeOf(const std::vector<const OptionRow*>& Rows, size_t Index) {
  return Rows[Index]->Short != 0 ? static_cast<unsigned char>(Rows[Index]->Short)
                                 : FirstLongOnlyCode + static_cast<int>(Index);
}

const OptionRow* RowOfCode(const std::vector<const OptionRow*>& Rows, int Code) {
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    if (CodeOf(Rows, Index) == Code) return Rows[Index];
  }
  return nullptr;
}

std::string CommandNames(const ToolTable& Tool) {
  std::vector<std::string> Names;
  for (const CommandRow& Command : Tool.Commands) {
    if (Command.Name[0] != '\0') Names.push_back(Command.Name);
  }
  std::string List;
  for (size_t Index = 0; Index < Names.size(); Index++) {
    List += (Index == 0 ? "" : Index + 1 == Names.size() ? " or " : ", ") + Names[Index];
  }
  return List;
}

// Runs getopt_long over Arguments with the options of Command (help and version alone
// when Command is null). The parse reads from a private copy, in order (no permutation,
// whatever POSIXLY_CORRECT says), with getopt's own messages off.
bool ParseOptions(const ToolTable& Tool, const CommandRow* Command, const std::vector<std::string>& Arguments,
                  CommandLine* Parsed, std::string* Error) {
  const std::vector<const OptionRow*> Rows = OptionsOf(Command);
  std::vector<option> Longs;
  std::string Shorts = "-:";  // operands returned in order as code 1; ':' for a missing value
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    const OptionRow& Row = *Rows[Index];
    Longs.push_back({Row.Long, Row.Value != nullptr ? required_argument : no_argument, nullptr, CodeOf(Rows, Index)});
    if (Row.Short != 0) {
      Shorts += Row.Short;
      if (Row.Value != nullptr) Shorts += ':';
    }
  }
  Longs.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> Storage;
  Storage.reserve(Arguments.size() + 1);
  Storage.push_back(Tool.Name);
  Storage.insert(Storage.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& Argument : Storage) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);
  const int Argc = static_cast<int>(Storage.size());

  opterr = 0;
  optind = 0;  // glibc: start afresh, forgetting any earlier parse
  const std::string Suffix = Command != nullptr ? ForCommand(*Command) : "";
  int Code;
  while ((Code = getopt_long(Argc, Argv.data(), Shorts.c_str(), Longs.data(), nullptr)) != -1) {
    if (Code == 1) {
      Parsed->Operands.push_back(optarg);
      continue;
    }
    if (Code == ':') {
      const OptionRow* Row = RowOfCode(Rows, optopt);
      *Error = UsageMessage("option \"--" + std::string(Row != nullptr ? Row->Long : "?") + "\" needs a value" +
                            Suffix);
      return false;
    }
    if (Code == '?') {
      const OptionRow* Row = optopt != 0 ? RowOfCode(Rows, optopt) : nullptr;
      if (Row != nullptr && Row->Value == nullptr) {
        *Error = UsageMessage("option \"--" + std::string(Row->Long) + "\" takes no value" + Suffix);
      } else if (optopt != 0 && optopt < FirstLongOnlyCode) {
        *Error = UsageMessage("unknown option " + Quoted(std::string("-") + static_cast<char>(optopt)) + Suffix);
      } else {
        // An unknown or ambiguous long name: the whole argument, as it was given.
        const std::string Given = optind >= 1 && optind - 1 < Argc ? Storage[optind - 1] : "";
        const std::string Name = Given.substr(0, Given.find('=')).substr(std::min<size_t>(2, Given.size()));
        std::vector<std::string> Matches;
        for (const OptionRow* Candidate : Rows) {
          if (Given.rfind("--", 0) == 0 && !Name.empty() && std::string_view(Candidate->Long).rfind(Name, 0) == 0)
            Matches.push_back(std::string("--") + Candidate->Long);
        }
        if (Matches.size() > 1) {
          std::string List;
          for (size_t Index = 0; Index < Matches.size(); Index++)
            List += (Index == 0 ? "" : Index + 1 == Matches.size() ? " or " : ", ") + Matches[Index];
          *Error = UsageMessage("ambiguous option " + Quoted(Given) + ": " + List + Suffix);
        } else {
          *Error = UsageMessage("unknown option " + Quoted(Given) + Suffix);
        }
      }
      return false;
    }
    const OptionRow* Row = RowOfCode(Rows, Code);
    if (Row == &HelpOption) {
      Parsed->Help = true;
    } else if (Row == &VersionOption) {
      Parsed->Version = true;
    } else {
      Parsed->Options.push_back({Row, optarg != nullptr ? optarg : ""});
    }
  }
  for (int Index = optind; Index < Argc; Index++) Parsed->Operands.push_back(Storage[Index]);
  return true;
}

// --help or --version given anywhere before "--", exactly as written.
bool AsksForHelpOrVersion(const std::vector<std::string>& Arguments, CommandLine* Parsed) {
  for (const std::string& Argument : Arguments) {
    if (Argument == "--") break;
    if (Argument == "--help" || Argument == "-h") Parsed->Help = true;
    if (Argument == "--version" || Argument == "-V") Parsed->Version = true;
  }
  return Parsed->Help || Parsed->Version;
}

}  // namespace

bool CommandLine::Has(std::string_view Long) const {
  return std::any_of(Options.begin(), Options.end(), [&](const GivenOption& Given) { return Given.Option->Long == Long; });
}

const std::string* CommandLine::Value(std::string_view Long) const {
  const std::string* Last = nullptr;
  for (const GivenOption& Given : Options) {
    if (Given.Option->Long == Long) Last = &Given.Value;
  }
  return Last;
}

std::vector<std::string> CommandLine::Values(std::string_view Long) const {
  std::vector<std::string> All;
  for (const GivenOption& Given : Options) {
    if (Given.Option->Long == Long) All.push_back(Given.Value);
  }
  return All;
}

std::string UsageMessage(std::string_view Message) { return EscapeControlCharacters(Message) + " (see --help)"; }

std::optional<int> StartCommandLine(const ToolTable& Tool, int Count, char** Values, CommandLine* Parsed) {
  std::string Error;
  if (!ParseCommandLine(Tool, std::vector<std::string>(Values + 1, Values + Count), Parsed, &Error)) {
    return ReportUsageError(Tool, Error);
  }
  if (Parsed->Help || (Parsed->Command != nullptr && std::string_view(Parsed->Command->Name) == "help")) {
    std::fputs(HelpText(Tool).c_str(), stdout);
    return 0;
  }
  if (Parsed->Version) {
    std::printf("%s %s\n", Tool.Name, Tool.Version);
    return 0;
  }
  return std::nullopt;
}

int ReportUsageError(const ToolTable& Tool, std::string_view Message) {
  std::fprintf(stderr, "%s: %s\n", Tool.Name, EscapeControlCharacters(Message).c_str());
  return ExitUsage;
}

bool ParseCommandLine(const ToolTable& Tool, const std::vector<std::string>& Arguments, CommandLine* Parsed,
                      std::string* Error) {
  *Parsed = CommandLine{};
  const bool HasDefault = !Tool.Commands.empty() && Tool.Commands[0].Name[0] == '\0';
  std::vector<std::string> Rest = Arguments;
  const CommandRow* Command = nullptr;
  if (!Rest.empty()) {
    for (const CommandRow& Row : Tool.Commands) {
      if (Row.Name[0] != '\0' && Rest[0] == Row.Name) Command = &Row;
    }
  }
  if (Command != nullptr) {
    Rest.erase(Rest.begin());
  } else if (HasDefault) {
    Command = &Tool.Commands[0];
  } else if (Rest.empty()) {
    *Error = UsageMessage("missing command: " + CommandNames(Tool));
    return false;
  } else if (Rest[0].empty() || Rest[0][0] != '-') {
    *Error = UsageMessage("unknown command " + Quoted(Rest[0]) + ": " + CommandNames(Tool));
    return false;
  }
  Parsed->Command = Command;
  if (AsksForHelpOrVersion(Rest, Parsed)) return true;
  if (!ParseOptions(Tool, Command, Rest, Parsed, Error)) return false;
  if (Parsed->Help || Parsed->Version) return true;
  if (Command == nullptr) {
    *Error = UsageMessage("missing command: " + CommandNames(Tool));
    return false;
  }
  if (Parsed->Operands.size() > Command->MaximumOperands) {
    *Error = UsageMessage("unexpected argument " + Quoted(Parsed->Operands[Command->MaximumOperands]) +
                          ForCommand(*Command));
    return false;
  }
  if (Parsed->Operands.size() < Command->MinimumOperands) {
    *Error = UsageMessage("missing " + std::string(Command->Operand) + ForCommand(*Command));
    return false;
  }
  return true;
}

// ---- Help, manual page and completion, all from the table.

namespace {

// Text as lines of at most Width columns, each after Indent blanks (the first after
// FirstIndent); words never split. Line breaks in Text are kept.
std::string Wrapped(std::string_view Text, size_t FirstIndent, size_t Indent, size_t Width = 80) {
  std::string Out;
  size_t Column = FirstIndent;
  bool LineStart = true;
  size_t Position = 0;
  while (Position < Text.size()) {
    if (Text[Position] == '\n') {
      Out += '\n';
      Out.append(Indent, ' ');
      Column = Indent;
      LineStart = true;
      Position++;
      continue;
    }
    if (Text[Position] == ' ') {
      Position++;
      continue;
    }
    size_t End = Text.find_first_of(" \n", Position);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Word = Text.substr(Position, End - Position);
    if (!LineStart && Column + 1 + Word.size() > Width) {
      Out += '\n';
      Out.append(Indent, ' ');
      Column = Indent;
      LineStart = true;
    }
    if (!LineStart) {
      Out += ' ';
      Column++;
    }
    Out += Word;
    Column += Word.size();
    LineStart = false;
    Position = End;
  }
  return Out;
}

std::string OptionName(const OptionRow& Row) {
  std::string Name = Row.Short != 0 ? std::string("-") + Row.Short + ", " : "    ";
  Name += std::string("--") + Row.Long;
  if (Row.Value != nullptr) Name += std::string(" ") + Row.Value;
  return Name;
}

void AppendOptionHelp(std::string* Out, const OptionRow& Row) {
  constexpr size_t HelpColumn = 26;
  std::string Name = "  " + OptionName(Row);
  *Out += Name;
  if (Name.size() + 2 > HelpColumn) {
    *Out += "\n" + std::string(HelpColumn, ' ');
  } else {
    Out->append(HelpColumn - Name.size(), ' ');
  }
  *Out += Wrapped(Row.Help, HelpColumn, HelpColumn) + "\n";
}

// A usage line wrapped between its bracketed groups, never inside one.
std::string WrappedUsageLine(const ToolTable& Tool, const CommandRow& Command, size_t Indent) {
  std::string Line = Tool.Name;
  if (Command.Name[0] != '\0') Line += std::string(" ") + Command.Name;
  if (Command.Synopsis[0] != '\0') Line += std::string(" ") + Command.Synopsis;
  constexpr char Joiner = '\x01';  // a blank that does not break, in no table's text
  int Depth = 0;
  for (char& Character : Line) {
    Depth += Character == '[' ? 1 : Character == ']' ? -1 : 0;
    if (Character == ' ' && Depth > 0) Character = Joiner;
  }
  std::string Out = Wrapped(Line, Indent, Indent + 4);
  std::replace(Out.begin(), Out.end(), Joiner, ' ');
  return Out;
}

}  // namespace

std::string HelpText(const ToolTable& Tool) {
  std::string Out;
  for (size_t Index = 0; Index < Tool.Commands.size(); Index++) {
    std::string Prefix = Index == 0 ? "usage: " : "       ";
    Out += Prefix + WrappedUsageLine(Tool, Tool.Commands[Index], Prefix.size()) + "\n";
  }
  Out += std::string("       ") + Tool.Name + " --help | --version\n\n";
  Out += Wrapped(Tool.Description, 0, 0) + "\n";
  for (const CommandRow& Command : Tool.Commands) {
    Out += "\n";
    Out += Command.Name[0] == '\0' ? std::string(Tool.Name) : std::string(Tool.Name) + " " + Command.Name;
    Out += ": " + Wrapped(Command.Help, std::string(Command.Name).size() + std::string(Tool.Name).size() + 3, 2) + "\n";
    for (const OptionRow& Row : Command.Options) AppendOptionHelp(&Out, Row);
  }
  Out += "\nEvery command:\n";
  AppendOptionHelp(&Out, HelpOption);
  AppendOptionHelp(&Out, VersionOption);
  Out += "\n" + Wrapped(std::string("Exit status: ") + Tool.ExitStatus, 0, 0) + "\n";
  return Out;
}

namespace {

// Text for roff: backslashes and hyphens escaped, a line never starting with a control
// character ('.' or '\'').
std::string Roff(std::string_view Text) {
  std::string Out;
  bool LineStart = true;
  for (char Character : Text) {
    if (LineStart && (Character == '.' || Character == '\'')) Out += "\\&";
    if (Character == '\\') {
      Out += "\\e";
    } else if (Character == '-') {
      Out += "\\-";
    } else {
      Out += Character;
    }
    LineStart = Character == '\n';
  }
  return Out;
}

std::string UpperCase(std::string_view Text) {
  std::string Out(Text);
  for (char& Character : Out) {
    if (Character >= 'a' && Character <= 'z') Character = static_cast<char>(Character - 'a' + 'A');
  }
  return Out;
}

void AppendManualOption(std::string* Out, const OptionRow& Row) {
  *Out += ".TP\n";
  if (Row.Short != 0) *Out += std::string("\\fB\\-") + Row.Short + "\\fR, ";
  *Out += "\\fB\\-\\-" + Roff(Row.Long) + "\\fR";
  if (Row.Value != nullptr) *Out += " \\fI" + Roff(Row.Value) + "\\fR";
  *Out += "\n" + Roff(Row.Help) + "\n";
}

}  // namespace

std::string ManualPage(const ToolTable& Tool) {
  std::string Out;
  Out += ".\\\" The manual page of " + std::string(Tool.Name) + ", made from its command table.\n";
  Out += ".TH " + UpperCase(Tool.Name) + " 1 \"\" \"" + Roff(Tool.Name) + " " + Roff(Tool.Version) +
         "\" \"User Commands\"\n";
  Out += ".SH NAME\n" + Roff(Tool.Name) + " \\- " + Roff(Tool.Summary) + "\n";
  Out += ".SH SYNOPSIS\n";
  for (const CommandRow& Command : Tool.Commands) {
    Out += ".B " + Roff(Tool.Name) + "\n";
    std::string Rest = Command.Name[0] != '\0' ? std::string(Command.Name) + " " + Command.Synopsis : Command.Synopsis;
    Out += Roff(Rest) + "\n.br\n";
  }
  Out += ".B " + Roff(Tool.Name) + "\n\\-\\-help | \\-\\-version\n";
  Out += ".SH DESCRIPTION\n" + Roff(Tool.Description) + "\n";
  for (const CommandRow& Command : Tool.Commands) {
    Out += Command.Name[0] == '\0' ? std::string(".SH OPTIONS\n")
                                   : ".SH COMMAND " + UpperCase(Command.Name) + "\n";
    Out += Roff(Command.Help) + "\n";
    for (const OptionRow& Row : Command.Options) AppendManualOption(&Out, Row);
  }
  Out += ".SH EVERY COMMAND\n";
  AppendManualOption(&Out, HelpOption);
  AppendManualOption(&Out, VersionOption);
  Out += ".SH EXIT STATUS\n" + Roff(Tool.ExitStatus) + "\n";
  return Out;
}

namespace {

std::string Words(const CommandRow& Command) {
  std::string Out;
  for (const OptionRow* Row : OptionsOf(&Command)) {
    if (!Out.empty()) Out += ' ';
    Out += std::string("--") + Row->Long;
    if (Row->Short != 0) Out += std::string(" -") + Row->Short;
  }
  return Out;
}

// The case patterns of the options whose values are files or directories.
std::string ValueCases(const CommandRow& Command) {
  std::string Files, Directories, Others;
  for (const OptionRow* Row : OptionsOf(&Command)) {
    if (Row->Value == nullptr) continue;
    std::string Names = std::string("--") + Row->Long + (Row->Short != 0 ? std::string("|-") + Row->Short : "");
    std::string* Into = Row->Completion == CompletionKind::File        ? &Files
                        : Row->Completion == CompletionKind::Directory ? &Directories
                                                                       : &Others;
    *Into += (Into->empty() ? "" : "|") + Names;
  }
  std::string Out;
  if (!Files.empty()) Out += "      " + Files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  if (!Directories.empty()) Out += "      " + Directories + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  if (!Others.empty()) Out += "      " + Others + ") COMPREPLY=(); return ;;\n";
  return Out;
}

std::string OperandGenerator(const CommandRow& Command) {
  if (Command.MaximumOperands == 0) return "";
  switch (Command.OperandCompletion) {
    case CompletionKind::File: return "-f";
    case CompletionKind::Directory: return "-d";
    case CompletionKind::None: return "";
  }
  return "";
}

}  // namespace

std::string BashCompletion(const ToolTable& Tool) {
  const std::string Function = "_" + std::string(Tool.Name);
  std::string Commands;
  const CommandRow* Default = nullptr;
  for (const CommandRow& Command : Tool.Commands) {
    if (Command.Name[0] == '\0') {
      Default = &Command;
    } else {
      Commands += (Commands.empty() ? "" : " ") + std::string(Command.Name);
    }
  }
  std::string Out;
  Out += "# bash completion for " + std::string(Tool.Name) + ", made from its command table.\n";
  Out += Function + "() {\n";
  Out += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  Out += "  local command=\"\" options=\"\" operands=\"\"\n";
  Out += "  COMPREPLY=()\n";
  Out += "  if [[ $COMP_CWORD -gt 1 ]]; then command=\"${COMP_WORDS[1]}\"; fi\n";
  Out += "  case \"$command\" in\n";
  auto Branch = [&](const std::string& Pattern, const CommandRow& Command) {
    Out += "    " + Pattern + ")\n";
    Out += "      options=\"" + Words(Command) + "\"\n";
    Out += "      operands=\"" + OperandGenerator(Command) + "\"\n";
    Out += "      case \"$prev\" in\n" + ValueCases(Command) + "      esac\n";
    Out += "      ;;\n";
  };
  for (const CommandRow& Command : Tool.Commands) {
    if (Command.Name[0] != '\0') Branch(Command.Name, Command);
  }
  if (Default != nullptr) {
    Branch("*", *Default);
  } else {
    Out += "    *)\n      options=\"--help -h --version -V\"\n      ;;\n";
  }
  Out += "  esac\n";
  Out += "  if [[ \"$cur\" == -* ]]; then\n";
  Out += "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  Out += "    return\n";
  Out += "  fi\n";
  Out += "  if [[ -n \"$operands\" ]]; then COMPREPLY=($(compgen $operands -- \"$cur\")); fi\n";
  if (!Commands.empty()) {
    Out += "  if [[ $COMP_CWORD -eq 1 ]]; then COMPREPLY+=($(compgen -W \"" + Commands + "\" -- \"$cur\")); fi\n";
  }
  Out += "}\n";
  Out += "complete -o filenames -F " + Function + " " + Tool.Name + "\n";
  return Out;
}
