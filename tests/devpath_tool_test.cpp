// The devpath tool end to end, run as a user runs it: the built binary, its output, its
// exit status, and boot entries read from efivarfs files the test writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "tests/support/load_option_bytes.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/text_util.h"
#include "tests/support/tool_run.h"

extern char** environ;

namespace {

// Checks the devpath command line from outside: a test writes its input files, runs the binary and
// compares exit status, standard output and standard error, mostly as exact text. Paths are
// written as spaced hex, which goes to the tool as an argument or becomes raw bytes through Raw,
// and WriteAll puts those bytes in files. The boot tests build a small efivarfs directory from
// Variable and LoadOptionFile before they call Run. The fixture owns the directory that holds
// these files, so tests share constants and helpers but no files. An exact comparison makes the
// tool's wording part of its contract: changing a message means changing the expectation here.
std::string AsString(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

std::string ReadAll(const std::string& Path) { return AsString(ReadFileBytes(Path)); }

void WriteAll(const std::string& Path, const std::string& Bytes) {
  WriteFileBytes(Path, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
}

// Hex with blanks between fields, for readable expectations.
std::string Raw(const std::string& Hex) { return AsString(BytesFromHex(Hex)); }

class DevpathTool : public testing::Test {
 protected:
  // Gives an absolute or relative name exactly as Directory_ reports it, and error messages are
  // expected to repeat that same string, so build expected messages from PathIn too.
  std::string PathIn(const std::string& Name) const { return (Directory_.Path() / Name).string(); }

  // Runs the tool with Arguments, Input on its standard input.
  ToolRun Run(const std::vector<std::string>& Arguments, const std::string& Input = "") {
    // A run with no Input gets an empty standard input, so only the tests that pass "-" need to
    // supply one.
    return RunTool(DEVPATH_PATH, Arguments, Directory_.Path(), Input);
  }

  // GoogleTest constructs a new fixture object for each test, so each test starts with a directory
  // of its own and may reuse names such as "efivars" without seeing another test's files.
  TemporaryDirectory Directory_;
};

// Pci(0x2,0x0) and PciRoot(0x0)/Pci(0x1F,0x2) with their end nodes.
const char* const PciPath = "010106000002 7FFF0400";
// Four nodes of 12, 6, 10 and 4 bytes, 32 in all. A node starts with type, subtype and a 16-bit
// little-endian length that includes these four bytes: 01 01 0600 is a 6-byte Pci node. Its last
// two bytes are function, then device, so 02 1F prints as Pci(0x1F,0x2) with the order turned
// round.
const char* const SataPath =
    "02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 7FFF0400";

TEST_F(DevpathTool, PrintsHelp) {
  for (const std::vector<std::string>& Arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"text", "--help"}, {"help"}}) {
    ToolRun Result = Run(Arguments);
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_NE(Result.Out.find("usage: devpath text [--display-only] [--shortcuts] [--nodes] [--json] HEX"),
              std::string::npos);
    EXPECT_NE(Result.Out.find("devpath boot [--efivars DIR] [--json]"), std::string::npos);
    EXPECT_EQ(Result.Err, "");
  }
}

TEST_F(DevpathTool, PrintsThePathOfHexBytesOrOfAFile) {
  // The blanks are inside a single argument; the tool skips them, and the 32 bytes read the same
  // as without them.
  ToolRun Hex = Run({"text", "02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 7FFF0400"});
  EXPECT_EQ(Hex.ExitCode, 0) << Hex.Err;
  EXPECT_EQ(Hex.Out, "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)\n");

  // CD-ROM entry 1 at 0x10 of size 0x20: DisplayOnly shows the entry alone.
  const std::string Cdrom = "040218000100000010000000000000002000000000000000 7FFF0400";
  // The node is 24 bytes: the header, a 4-byte entry number 1, then two 8-byte little-endian
  // numbers, start 0x10 and size 0x20.
  EXPECT_EQ(Run({"text", Cdrom}).Out, "CDROM(0x1,0x10,0x20)\n");
  EXPECT_EQ(Run({"text", "--display-only", Cdrom}).Out, "CDROM(0x1)\n");

  // A messaging vendor node with the PC-ANSI terminal GUID: its shortcut name on request.
  const std::string Terminal = "030A14005347C1E0BEF9D2119A0C0090273FC14D7FFF0400";
  // The first three GUID fields are stored little-endian and the last eight bytes in order, so
  // 5347C1E0 BEF9 D211 prints as E0C14753-F9BE-11D2.
  EXPECT_EQ(Run({"text", Terminal}).Out, "VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)\n");
  EXPECT_EQ(Run({"text", "--shortcuts", Terminal}).Out, "VenPcAnsi()\n");

  // Raw bytes from a file, from standard input, and hex digits from standard input.
  WriteAll(PathIn("path.bin"), Raw(SataPath));
  ToolRun File = Run({"text", "--file", PathIn("path.bin")});
  EXPECT_EQ(File.ExitCode, 0) << File.Err;
  EXPECT_EQ(File.Out, "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)\n");
  // A lone "-" means two things: after --file it is raw bytes from standard input, and as the
  // operand of text it is hex digits.
  EXPECT_EQ(Run({"text", "--file", "-"}, Raw(SataPath)).Out, File.Out);
  // Line breaks between the digits count as blanks, so a dump wrapped at node boundaries gives the
  // same path.
  EXPECT_EQ(Run({"text", "-"}, "02010C00D041030A00000000\n01010600021F\n03120A000000FFFF0000\n7FFF0400\n").Out,
            File.Out);

  // A list of paths, one line each.
  EXPECT_EQ(Run({"text", std::string(PciPath) + " 010106000003 7FFF0400"}).Out, "Pci(0x2,0x0)\nPci(0x3,0x0)\n");
}

TEST_F(DevpathTool, ParsesTextToBytes) {
  const std::string Text = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  ToolRun Hex = Run({"parse", Text});
  EXPECT_EQ(Hex.ExitCode, 0) << Hex.Err;
  // The output is upper-case hex without blanks, and it ends in 7FFF0400 although the text names
  // no end node: parse appends it.
  EXPECT_EQ(Hex.Out, "02010C00D041030A0000000001010600021F03120A000000FFFF00007FFF0400\n");
  // The newline at the end of piped text is not part of the path, so the output of echo can be fed
  // in directly.
  EXPECT_EQ(Run({"parse", "-"}, Text + "\n").Out, Hex.Out);

  // --out writes the raw bytes, replacing what the file held.
  WriteAll(PathIn("out.bin"), std::string(500, 'x'));
  ToolRun Out = Run({"parse", "--out", PathIn("out.bin"), Text});
  EXPECT_EQ(Out.ExitCode, 0) << Out.Err;
  EXPECT_EQ(Out.Out, "");
  // The old content was 500 bytes and the path is 32, so overwriting without shortening the file
  // would leave 468 stray bytes and fail this comparison.
  EXPECT_EQ(ReadAll(PathIn("out.bin")), Raw(SataPath));
  // And the file reads back as the text.
  EXPECT_EQ(Run({"text", "--file", PathIn("out.bin")}).Out, Text + "\n");
}

// A text that does not read back as written: each note on standard error, the bytes
// still printed and status 0; --strict makes it status 2 with nothing written; --json
// carries the notes.
TEST_F(DevpathTool, ParseNotesWhatDoesNotReadBack) {
  const std::string Lossy = "PciRoot(0x0)/Pci(0x100,0x0)/Pci(0x1,0x0,0x5)";
  const std::string Hex = "02010C00D041030A00000000010106000000010106000001" "7FFF0400";
  const std::string Notes = "devpath: " + Lossy + ": note: node 2 \"Pci(0x100,0x0)\": parameter 1 0x100 reads back as 0x0\n" +
                            "devpath: " + Lossy + ": note: node 3 \"Pci(0x1,0x0,0x5)\": parameter 3 0x5 is dropped\n";
  ToolRun Noted = Run({"parse", Lossy});
  EXPECT_EQ(Noted.ExitCode, 0);
  EXPECT_EQ(Noted.Out, Hex + "\n");
  EXPECT_EQ(Noted.Err, Notes);

  WriteAll(PathIn("strict.bin"), "precious");
  ToolRun Strict = Run({"parse", "--strict", "--out", PathIn("strict.bin"), Lossy});
  EXPECT_EQ(Strict.ExitCode, 2);
  EXPECT_EQ(Strict.Out, "");
  EXPECT_EQ(Strict.Err, Notes + "devpath: " + Lossy + ": 2 notes with --strict: nothing written\n");
  EXPECT_EQ(ReadAll(PathIn("strict.bin")), "precious");
  ToolRun StrictNew = Run({"parse", "--strict", "--out", PathIn("strict-new.bin"), Lossy});
  EXPECT_EQ(StrictNew.ExitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(PathIn("strict-new.bin")));

  // A text that reads back gives no note, with --strict too.
  ToolRun Clean = Run({"parse", "--strict", "PciRoot(0x0)/Pci(31,0)"});
  EXPECT_EQ(Clean.ExitCode, 0) << Clean.Err;
  EXPECT_EQ(Clean.Err, "");
  EXPECT_EQ(Clean.Out, "02010C00D041030A0000000001010600001F7FFF0400\n");

  ToolRun Json = Run({"parse", "--json", Lossy});
  EXPECT_EQ(Json.ExitCode, 0);
  EXPECT_EQ(ParsedJson(Json.Out), ParsedJson("{\"bytes\": \"" + Hex + "\", \"notes\": [" +
                          "{\"node\": 2, \"position\": 13, \"text\": \"note: node 2 \\\"Pci(0x100,0x0)\\\": parameter 1 "
                          "0x100 reads back as 0x0\"}, {\"node\": 3, \"position\": 28, \"text\": \"note: node 3 "
                          "\\\"Pci(0x1,0x0,0x5)\\\": parameter 3 0x5 is dropped\"}], \"error\": null}\n"));
  ToolRun JsonStrict = Run({"parse", "--json", "--strict", "Pci(0x100,0x0)"});
  EXPECT_EQ(JsonStrict.ExitCode, 2);
  EXPECT_EQ(ParsedJson(JsonStrict.Out), ParsedJson("{\"bytes\": null, \"notes\": [{\"node\": 1, \"position\": 0, \"text\": \"note: node 1 "
                                "\\\"Pci(0x100,0x0)\\\": parameter 1 0x100 reads back as 0x0\"}], \"error\": \"1 note with "
                                "--strict: nothing written\"}\n"));
  ToolRun JsonError = Run({"parse", "--json", "Foo(1)"});
  EXPECT_EQ(JsonError.ExitCode, 2);
  EXPECT_EQ(ParsedJson(JsonError.Out), ParsedJson("{\"bytes\": null, \"notes\": [], \"error\": \"unknown node name \\\"Foo\\\" in node text "
                               "\\\"Foo(1)\\\" at character 0\"}\n"));
}

// Text as firmware prints a multi-instance path: a "/" after the ",".
TEST_F(DevpathTool, ParsesALeadingSlashAfterTheComma) {
  ToolRun Result = Run({"parse", "Acpi(PNP0A03,0)/Pci(0x1,0x0),/Acpi(PNP0A03,1)/Pci(0x2,0x0)"});
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(Result.Out,
            "02010C00D041030A00000000010106000001" "7F010400" "02010C00D041030A01000000010106000002" "7FFF0400\n");
}

// A text that cannot be parsed leaves an existing --out file as it was.
TEST_F(DevpathTool, KeepsTheOutputFileOnError) {
  // The old content has to exist before the run, since the test is about what a failed parse does
  // to it; Foo is no known node name, so parsing fails.
  WriteAll(PathIn("keep.bin"), "precious");
  ToolRun Result = Run({"parse", "--out", PathIn("keep.bin"), "Foo(1)"});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_EQ(ReadAll(PathIn("keep.bin")), "precious");
  // Nothing was left behind beside it either (a temporary file would be named
  // ".keep.bin.<letters>.tmp").
  size_t Files = 0;
  // The search is for "keep.bin" anywhere in the name, so it counts the file itself as well as a
  // leftover such as ".keep.bin.abc.tmp"; a count of 1 means only the original is there.
  for (const auto& Entry : std::filesystem::directory_iterator(Directory_.Path())) {
    if (Entry.path().filename().string().find("keep.bin") != std::string::npos) Files++;
  }
  EXPECT_EQ(Files, 1u);
}

struct BadInputCase {
  std::vector<std::string> Arguments;
  std::string Error;  // the one line on standard error
};

// Bad input: one line naming the input on standard error, nothing on standard output,
// exit status 2.
TEST_F(DevpathTool, RefusesBadInput) {
  // The name lies in the test's fresh directory, so it cannot exist, and the rows below build
  // their expected messages from it.
  const std::string Missing = PathIn("no-such-file");
  // Positions in the messages count from 0. In 0101060000ZZ the ten good digits take 0 to 9, so
  // the first Z is at 10. 0101060000027F01 is 8 bytes: the Pci node ends at 6 and leaves 2 bytes
  // for a 4-byte header. "PciRoot(0x0)/" is 13 characters, which puts Foo at 13. In
  // "Pci(0x1,0x0)//" the first slash is at 12, so the empty node starts at 13.
  const std::vector<BadInputCase> Cases = {
      {{"text", "0101060000ZZ7FFF0400"}, "devpath: 0101060000ZZ7FFF0400: bad hexadecimal digit 'Z' at character 10\n"},
      {{"text", "0101060000027FFF040"}, "devpath: 0101060000027FFF040: odd number of hexadecimal digits (19)\n"},
      {{"text", ""}, "devpath: \"\": no hexadecimal digits\n"},
      {{"text", "0101060000027F01"},
       "devpath: 0101060000027F01: malformed device path: node header at byte offset 6 runs past the end of the 8 "
       "bytes\n"},
      {{"text", "01010200"},
       "devpath: 01010200: malformed device path: node at byte offset 0 has Length 2, below the 4-byte header\n"},
      {{"text", "010106000002"},
       "devpath: 010106000002: malformed device path: no end-of-path node within the 6 bytes (the path stops at byte "
       "offset 6)\n"},
      {{"text", "--file", Missing}, "devpath: " + Missing + ": No such file or directory\n"},
      {{"parse", "PciRoot(0x0)/Foo(1)"},
       "devpath: PciRoot(0x0)/Foo(1): unknown node name \"Foo\" in node text \"Foo(1)\" at character 13\n"},
      {{"parse", "Pci(0x1,0x0"},
       "devpath: Pci(0x1,0x0: unbalanced parentheses in node text \"Pci(0x1,0x0\" at character 0\n"},
      {{"parse", "Pci(0x1,0x0)//Pci(0x2,0x0)"}, "devpath: Pci(0x1,0x0)//Pci(0x2,0x0): empty node text at character 13\n"},
      {{"boot", "--efivars", Missing},
       "devpath: " + Missing + "/BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c: No such file or directory\n"},
  };
  for (const BadInputCase& Case : Cases) {
    std::string Shown;
    // The quotes make an empty argument visible in the trace, as in the row that passes "" for the
    // hex.
    for (const std::string& Argument : Case.Arguments) Shown += " '" + Argument + "'";
    SCOPED_TRACE("devpath" + Shown);
    ToolRun Result = Run(Case.Arguments);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Err, Case.Error);
    EXPECT_EQ(Result.Out, "");
  }
}

// Input is read no further than its bound, 1 MiB of bytes from a file and 4 MiB of text
// from standard input, so an endless device or stream is refused instead of filling
// memory.
TEST_F(DevpathTool, RefusesInputBeyondItsBound) {
  // The shift binds tighter than the bitwise or, so the length is 4194304 | 1 = 4194305, one byte
  // over 4 MiB. As the text is all hex digits, the text command has no bad digit to complain about
  // before it reaches the bound.
  const std::string LongText(std::size_t{4} << 20 | 1, '0');
  struct Case {
    std::vector<std::string> Arguments;
    std::string Input;
    std::string Error;
  };
  // /dev/zero is turned away for its file type, before any amount read could matter, while the two
  // standard input rows exceed the bound by a single byte.
  const std::vector<Case> Cases = {
      {{"text", "--file", "/dev/zero"}, "", "devpath: /dev/zero: not a regular file\n"},
      {{"text", "-"}, LongText, "devpath: standard input: larger than 4 MiB\n"},
      {{"parse", "-"}, LongText, "devpath: standard input: larger than 4 MiB\n"},
  };
  for (const Case& Row : Cases) {
    // Only the first and last arguments go into the trace; the 4 MiB input is left out so that a
    // failure stays readable.
    SCOPED_TRACE("devpath " + Row.Arguments[0] + " " + Row.Arguments.back());
    ToolRun Result = Run(Row.Arguments, Row.Input);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Err, Row.Error);
    EXPECT_EQ(Result.Out, "");
  }
}

// Wrong use of the command line: one line naming what is wrong, "(see --help)", exit
// status 2, nothing on standard output.
TEST_F(DevpathTool, RefusesWrongUsage) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Error;
  };
  const std::vector<Case> Cases = {
      {{}, "missing command: text, explain, parse, boot or help"},
      {{"frobnicate"}, "unknown command \"frobnicate\": text, explain, parse, boot or help"},
      {{"help", "text"}, "unexpected argument \"text\" for help"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"text"}, "text needs HEX or --file FILE"},
      {{"explain"}, "explain needs HEX or --file FILE"},
      {{"text", "--bogus", "7FFF0400"}, "unknown option \"--bogus\" for text"},
      {{"text", "-x", "7FFF0400"}, "unknown option \"-x\" for text"},
      {{"text", "--json=yes", "7FFF0400"}, "option \"--json\" takes no value for text"},
      {{"text", "7FFF0400", "7FFF0400"}, "unexpected argument \"7FFF0400\" for text"},
      {{"text", "--file", "a.bin", "7FFF0400"}, "text takes HEX or --file FILE, not both"},
      {{"text", "--file"}, "option \"--file\" needs a value for text"},
      {{"explain", "--nodes", "7FFF0400"}, "unknown option \"--nodes\" for explain"},
      {{"parse"}, "missing TEXT for parse"},
      {{"parse", "--out"}, "option \"--out\" needs a value for parse"},
      {{"parse", "--out", "", "Pci(0x2,0x0)"}, "option \"--out\" needs a value for parse"},
      {{"parse", "--nodes", "Pci(0x1,0x0)"}, "unknown option \"--nodes\" for parse"},
      {{"boot", "--efivars"}, "option \"--efivars\" needs a value for boot"},
      {{"boot", "--nodes"}, "unknown option \"--nodes\" for boot"},
      {{"boot", "extra"}, "unexpected argument \"extra\" for boot"},
      {{"boot", "--efivars="}, "option \"--efivars\" needs a value for boot"},
  };
  for (const Case& Row : Cases) {
    std::string Shown;
    for (const std::string& Argument : Row.Arguments) Shown += " '" + Argument + "'";
    SCOPED_TRACE("devpath" + Shown);
    ToolRun Result = Run(Row.Arguments);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "devpath: " + Row.Error + " (see --help)\n");
  }
}

// Hexadecimal bytes as the device path page takes them: commas, "0x" groups, a lone digit
// after "0x" as one byte, and the same end-of-path node written every way.
TEST_F(DevpathTool, TextReadsHexAsThePageDoes) {
  struct Case {
    std::string Hex;
    std::string Out;
    std::string Error;  // for a refused one
  };
  const std::vector<Case> Cases = {
      {"0x7F,0xFF,0x04,0x00", "\n", ""},
      {"0x7F 0xFF 0x4 0x0", "\n", ""},
      {"0x01,0x01,0x06,0x00,0x02,0x1F,0x7F,0xFF,0x04,0x00", "Pci(0x1F,0x2)\n", ""},
      {"0101 0600 021F, 7FFF0400", "Pci(0x1F,0x2)\n", ""},
      {"0X7F,0Xff,4,00", "", "devpath: 0X7F,0Xff,4,00: odd number of hexadecimal digits (7)\n"},
      {"0x7F,0x,0x04,0x00", "", "devpath: 0x7F,0x,0x04,0x00: \"0x\" without digits at character 5\n"},
      {"0x7F,0xFG", "", "devpath: 0x7F,0xFG: bad hexadecimal digit 'G' at character 8\n"},
      {"7F;FF0400", "", "devpath: 7F;FF0400: bad hexadecimal digit ';' at character 2\n"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.Hex);
    ToolRun Result = Run({"text", Row.Hex});
    EXPECT_EQ(Result.ExitCode, Row.Error.empty() ? 0 : 2);
    EXPECT_EQ(Result.Out, Row.Out);
    EXPECT_EQ(Result.Err, Row.Error);
  }
}

// Short forms, --opt=value and bundled switches give what the long forms give.
TEST_F(DevpathTool, ShortFormsAndEqualsValuesAreTheLongOnes) {
  WriteAll(PathIn("path.bin"), Raw("0101 0600 021F 7FFF 0400"));
  const ToolRun Long = Run({"text", "--nodes", "--json", "--file", PathIn("path.bin")});
  ASSERT_EQ(Long.ExitCode, 0) << Long.Err;
  for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
           {"text", "-n", "-j", "-f", PathIn("path.bin")},
           {"text", "-nj", "-f" + PathIn("path.bin")},
           {"text", "--file=" + PathIn("path.bin"), "--nodes", "--json"},
           {"explain", "--json", "--file", PathIn("path.bin")},
           {"text", "--no", "--js", "--fi", PathIn("path.bin")}}) {
    SCOPED_TRACE(Arguments[1]);
    const ToolRun Short = Run(Arguments);
    EXPECT_EQ(Short.ExitCode, 0) << Short.Err;
    EXPECT_EQ(Short.Out, Long.Out);
  }
  const ToolRun Out = Run({"parse", "-o", PathIn("out.bin"), "Pci(0x1F,0x2)"});
  EXPECT_EQ(Out.ExitCode, 0) << Out.Err;
  EXPECT_EQ(ReadAll(PathIn("out.bin")), Raw("0101 0600 021F 7FFF 0400"));
}

// The efivarfs file of a load option: attributes 07000000, then the option.
std::string LoadOptionFile(uint32_t Attributes, const std::u16string& Description, const std::string& Paths,
                           const std::string& Optional) {
  // Two sets of attributes are involved. The leading 07000000 is the four bytes efivarfs puts
  // ahead of a variable's data, and the tool must skip them; Attributes belongs to the load option
  // itself, where 1 makes the entry active and 0 inactive.
  return Raw("07000000") + AsString(LoadOptionBytes(Attributes, Description,
                                                    std::vector<uint8_t>(Paths.begin(), Paths.end()),
                                                    std::vector<uint8_t>(Optional.begin(), Optional.end())));
}

// efivarfs names a file after the variable and its vendor GUID; this suffix is the GUID UEFI
// assigns to its global variables, BootOrder and Boot#### among them.
std::string Variable(const std::string& Name) { return Name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c"; }

TEST_F(DevpathTool, ListsBootEntriesInBootOrder) {
  // GPT partition 1 of the SATA disk, and the boot file \EFI\os\grub.efi (16 characters).
  const std::string Disk = Raw(
      "02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 "
      "04012A0001000000 0008000000000000 0000100000000000 3C2D1E0F5A4B78698796A5B4C3D2E1F0 0202 "
      "04042600 5C00450046004900 5C006F007300 5C0067007200750062002E006500660069000000 7FFF0400");
  // USB(0x2,0x0) behind PCI device 0x14.
  const std::string Usb = Raw("02010C00D041030A00000000 010106000014 030506000200 7FFF0400");
  // A legacy network boot entry: BBS(Network,PXE,0x0).
  const std::string Legacy = Raw("05010C00 0600 0000 50584500 7FFF0400");
  // --efivars points the tool at this directory, so the test needs neither UEFI firmware nor the
  // machine's own boot entries.
  std::string Efivars = PathIn("efivars");
  std::filesystem::create_directory(Efivars);
  // Order: 0003, 0001, 0004 (malformed), 000A, 0002, 0007 (no file).
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 0300 0100 0400 0A00 0200 0700"));
  // BootOrder holds 16-bit little-endian numbers, and an entry's file name takes four upper-case
  // hex digits: 0100 leads to Boot0001 and 0A00 to Boot000A.
  WriteAll(Efivars + "/" + Variable("Boot0001"), LoadOptionFile(1, u"Linux", Disk, ""));
  // Attributes 0 leaves the active bit clear; the entry must still be listed, as inactive.
  WriteAll(Efivars + "/" + Variable("Boot0002"), LoadOptionFile(0, u"Old USB stick", Usb, ""));
  // The five bytes of optional data follow the path list and are only counted in the listing, not
  // shown.
  WriteAll(Efivars + "/" + Variable("Boot0003"), LoadOptionFile(1, u"Network", Legacy, Raw("0102030405")));
  // A description whose terminating 0 is missing: only 3 bytes follow the header.
  WriteAll(Efivars + "/" + Variable("Boot0004"), Raw("07000000 01000000 0A00 410042"));
  // A description with control characters of a terminal escape sequence in it.
  WriteAll(Efivars + "/" + Variable("Boot000A"), LoadOptionFile(1, u"Evil\x1B[2J\nBoot9999 active", Usb, ""));

  ToolRun Result = Run({"boot", "--efivars", Efivars});
  // One bad entry does not stop the listing: the four good entries are still printed, and the
  // status alone tells a script that something was wrong.
  EXPECT_EQ(Result.ExitCode, 2) << "a malformed entry makes the listing end with status 2";
  // The order is that of BootOrder, not of the numbers. In Boot000A the escape character and the
  // newline each come out as '?'; printed raw, the newline would start a line that looks like an
  // entry Boot9999. "active" is padded to the width of "inactive" so that the descriptions line
  // up.
  EXPECT_EQ(Result.Out,
            "Boot0003 active   \"Network\" BBS(Network,PXE,0x0) (optional data: 5 bytes)\n"
            "Boot0001 active   \"Linux\" PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
            "HD(1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0,0x800,0x100000)/\\EFI\\os\\grub.efi (optional data: 0 bytes)\n"
            "Boot000A active   \"Evil?[2J?Boot9999 active\" PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0) (optional data: 0 "
            "bytes)\n"
            "Boot0002 inactive \"Old USB stick\" PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0) (optional data: 0 bytes)\n");
  const std::string Prefix = "devpath: " + Efivars + "/";
  // Errors follow BootOrder too, 0004 before 0007. Offsets count from the load option, after the
  // four efivarfs bytes: 4 bytes of attributes and 2 of path list length put the description at 6,
  // and its 3 bytes make 9. Those 3 bytes hold one whole UTF-16 unit and half of another, so no
  // terminating 0 fits.
  EXPECT_EQ(Result.Err,
            Prefix + Variable("Boot0004") +
                ": Boot0004: malformed load option: description starting at byte offset 6 has no terminating 0 within "
                "the 9 bytes of the load option\n" +
                Prefix + Variable("Boot0007") + ": Boot0007: No such file or directory\n");
}

// The counterpart of the mixed listing above: with nothing malformed and no file absent, the
// status is 0 and standard error stays empty.
TEST_F(DevpathTool, ListsWellFormedBootEntriesWithStatusZero) {
  std::string Efivars = PathIn("efivars");
  std::filesystem::create_directory(Efivars);
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 0100"));
  WriteAll(Efivars + "/" + Variable("Boot0001"), LoadOptionFile(1, u"Disk", Raw(PciPath), ""));
  ToolRun Result = Run({"boot", "--efivars", Efivars});
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(Result.Out, "Boot0001 active   \"Disk\" Pci(0x2,0x0) (optional data: 0 bytes)\n");
  EXPECT_EQ(Result.Err, "");
}

// A boot entry whose path list is malformed is reported like any malformed entry.
TEST_F(DevpathTool, ReportsAMalformedPathInABootEntry) {
  std::string Efivars = PathIn("efivars");
  std::filesystem::create_directory(Efivars);
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 0500 0100"));
  // The malformed entry comes first in BootOrder, so Boot0001 appearing in the output shows that
  // the tool went on after it.
  WriteAll(Efivars + "/" + Variable("Boot0005"), LoadOptionFile(1, u"Broken", Raw("010106000002 7F01"), ""));
  WriteAll(Efivars + "/" + Variable("Boot0001"), LoadOptionFile(1, u"Disk", Raw(PciPath), ""));
  ToolRun Result = Run({"boot", "--efivars", Efivars});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_EQ(Result.Out, "Boot0001 active   \"Disk\" Pci(0x2,0x0) (optional data: 0 bytes)\n");
  // Here the offsets count from the start of the path list, not of the load option: the Pci node
  // takes 6 of its 8 bytes and leaves 2 for a 4-byte header.
  EXPECT_EQ(Result.Err, "devpath: " + Efivars + "/" + Variable("Boot0005") +
                            ": Boot0005: malformed device path in the load option: node header at byte offset 6 runs "
                            "past the end of the 8 bytes\n");

  // Only BootOrder is replaced; the entry files stay. Its data is now 3 bytes, one whole entry and
  // half of another, and the tool lists nothing at all, not even the whole entry 0001 whose file
  // is there.
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 010002"));
  ToolRun Odd = Run({"boot", "--efivars", Efivars});
  EXPECT_EQ(Odd.ExitCode, 2);
  EXPECT_EQ(Odd.Out, "");
  EXPECT_EQ(Odd.Err, "devpath: " + Efivars + "/" + Variable("BootOrder") +
                         ": malformed BootOrder: BootOrder holds 3 bytes, not a whole number of 16-bit entries\n");
}

// Every file devpath reads is opened without blocking and must be a regular file, so a
// FIFO nobody writes to is refused at once instead of hanging the tool.
TEST_F(DevpathTool, AFifoIsRefusedAtOnceWhereverAFileIsRead) {
  const std::string Efivars = PathIn("efivars");
  std::filesystem::create_directory(Efivars);
  // Creation is asserted because without the FIFO the run below would meet a file that does not
  // exist and test another error.
  ASSERT_EQ(mkfifo((Efivars + "/" + Variable("BootOrder")).c_str(), 0600), 0);
  ToolRun Order = Run({"boot", "--efivars", Efivars});
  EXPECT_EQ(Order.ExitCode, 2);
  EXPECT_EQ(Order.Err, "devpath: " + Efivars + "/" + Variable("BootOrder") + ": not a regular file\n");

  // The FIFO has to go before a regular BootOrder can take its name; an ordinary open of it for
  // writing would wait for a reader.
  std::filesystem::remove(Efivars + "/" + Variable("BootOrder"));
  // The FIFO Boot0002 is first in the order, so the listing has to get past it to reach Boot0001.
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 0200 0100"));
  WriteAll(Efivars + "/" + Variable("Boot0001"), LoadOptionFile(1, u"Disk", Raw(PciPath), ""));
  ASSERT_EQ(mkfifo((Efivars + "/" + Variable("Boot0002")).c_str(), 0600), 0);
  ToolRun Entry = Run({"boot", "--efivars", Efivars});
  EXPECT_EQ(Entry.ExitCode, 2);
  EXPECT_EQ(Entry.Out, "Boot0001 active   \"Disk\" Pci(0x2,0x0) (optional data: 0 bytes)\n");
  EXPECT_EQ(Entry.Err, "devpath: " + Efivars + "/" + Variable("Boot0002") + ": Boot0002: not a regular file\n");

  ToolRun File = Run({"text", "--file", Efivars + "/" + Variable("Boot0002")});
  EXPECT_EQ(File.ExitCode, 2);
  EXPECT_EQ(File.Err, "devpath: " + Efivars + "/" + Variable("Boot0002") + ": not a regular file\n");
}

// stat follows symbolic links, so the mode is that of the file at the end. The mask 07777 drops
// the file type bits and keeps the permissions with the set-user-ID, set-group-ID and sticky bits.
mode_t ModeOf(const std::string& Path) {
  struct stat Status;
  EXPECT_EQ(stat(Path.c_str(), &Status), 0) << Path;
  return Status.st_mode & 07777;
}

// --out replaces a file keeping its mode, writes through a symbolic link to a regular
// file (the link stays a link), and refuses a link to anything else untouched.
TEST_F(DevpathTool, TheOutputFileKeepsItsModeAndALinkIsWrittenThrough) {
  const std::string Text = "Pci(0x2,0x0)";
  const std::string Bytes = Raw(PciPath);
  const mode_t Mask = umask(022);

  WriteAll(PathIn("private.bin"), "old");
  ASSERT_EQ(chmod(PathIn("private.bin").c_str(), 0600), 0);
  ToolRun Replaced = Run({"parse", "--out", PathIn("private.bin"), Text});
  EXPECT_EQ(Replaced.ExitCode, 0) << Replaced.Err;
  EXPECT_EQ(ReadAll(PathIn("private.bin")), Bytes);
  EXPECT_EQ(ModeOf(PathIn("private.bin")), 0600u);

  ToolRun Created = Run({"parse", "--out", PathIn("new.bin"), Text});
  EXPECT_EQ(Created.ExitCode, 0) << Created.Err;
  EXPECT_EQ(ModeOf(PathIn("new.bin")), 0644u);

  // A link to a link to the file: the file at the end is replaced, both links stay.
  std::filesystem::create_directory(PathIn("real"));
  WriteAll(PathIn("real/target.bin"), "old");
  ASSERT_EQ(chmod(PathIn("real/target.bin").c_str(), 0640), 0);
  std::filesystem::create_symlink("real/target.bin", PathIn("middle.lnk"));
  std::filesystem::create_symlink("middle.lnk", PathIn("out.lnk"));
  ToolRun Through = Run({"parse", "--out", PathIn("out.lnk"), Text});
  EXPECT_EQ(Through.ExitCode, 0) << Through.Err;
  EXPECT_TRUE(std::filesystem::is_symlink(PathIn("out.lnk")));
  EXPECT_TRUE(std::filesystem::is_symlink(PathIn("middle.lnk")));
  EXPECT_EQ(ReadAll(PathIn("real/target.bin")), Bytes);
  EXPECT_EQ(ModeOf(PathIn("real/target.bin")), 0640u);
  umask(Mask);

  std::filesystem::create_symlink("real", PathIn("dir.lnk"));
  std::filesystem::create_symlink("missing.bin", PathIn("dangling.lnk"));
  std::filesystem::create_symlink("/dev/null", PathIn("device.lnk"));
  std::filesystem::create_symlink("loop.lnk", PathIn("loop.lnk"));
  ASSERT_EQ(mkfifo(PathIn("pipe").c_str(), 0600), 0);
  struct Row {
    std::string Out;
    std::string Error;
  };
  const std::vector<Row> Rows = {
      {"dir.lnk", "a symbolic link to something other than a regular file"},
      {"device.lnk", "a symbolic link to something other than a regular file"},
      {"dangling.lnk", "a symbolic link to nothing"},
      {"loop.lnk", "a symbolic link: Too many levels of symbolic links"},
      {"pipe", "not a regular file"},
      {"real", "not a regular file"},
      {"no-such-folder/new.bin", "no such folder"},
  };
  const auto Before = SnapshotDirectory(Directory_.Path());
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Out);
    ToolRun Result = Run({"parse", "--out", PathIn(Case.Out), Text});
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Err, "devpath: " + PathIn(Case.Out) + ": " + Case.Error + "\n");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(PathIn("dangling.lnk")));
  EXPECT_FALSE(std::filesystem::exists(PathIn("missing.bin")));
  EXPECT_TRUE(SnapshotDirectory(Directory_.Path()) == Before);
}

// A run killed while it replaced the --out file may leave its temporary file only in the
// instant between naming it and renaming it over the file; the next replacement of that
// file removes such leftovers (regular files named as its temporaries that no live
// writer holds locked) and nothing else.
TEST_F(DevpathTool, AReplacementRemovesTheTemporaryFilesOfKilledRuns) {
  const std::string Text = "Pci(0x2,0x0)";
  WriteAll(PathIn("out.bin"), "old");
  WriteAll(PathIn(".out.bin.Ab12Cd34.tmp"), "killed");        // a killed run's: removed
  WriteAll(PathIn(".out.bin.Zz99Yy88.tmp"), "writing");       // a live writer's: kept
  WriteAll(PathIn(".other.bin.Ab12Cd34.tmp"), "not ours");    // another file's: kept
  WriteAll(PathIn(".out.bin.tmp"), "no random part");         // not a temporary name: kept
  std::filesystem::create_directory(PathIn(".out.bin.Qq11Ww22.tmp"));  // not a file: kept
  std::filesystem::create_symlink("out.bin", PathIn(".out.bin.Ee33Rr44.tmp"));  // a link: kept
  const int Live = open(PathIn(".out.bin.Zz99Yy88.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Live, 0);
  ASSERT_EQ(flock(Live, LOCK_EX), 0);
  ToolRun Result = Run({"parse", "--out", PathIn("out.bin"), Text});
  close(Live);
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(ReadAll(PathIn("out.bin")), Raw(PciPath));
  std::vector<std::string> Names;
  for (const auto& [Name, Snapshot] : SnapshotDirectory(Directory_.Path())) Names.push_back(Name);
  EXPECT_EQ(Names, (std::vector<std::string>{".other.bin.Ab12Cd34.tmp", ".out.bin.Ee33Rr44.tmp",
                                             ".out.bin.Qq11Ww22.tmp", ".out.bin.Zz99Yy88.tmp", ".out.bin.tmp",
                                             "out.bin"}));
}

// Runs killed at random points of writing --out leave the file old or new, whole, and
// after the next run no temporary file is left at all.
TEST_F(DevpathTool, KilledRunsLeaveNoTemporaryFileForGood) {
  const std::filesystem::path Folder = Directory_.Path() / "out";
  std::filesystem::create_directory(Folder);
  const std::string Out = (Folder / "path.bin").string();
  const std::vector<std::string> Texts = {"Pci(0x2,0x0)", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"};
  const std::vector<std::string> Contents = {Raw(PciPath), Raw(SataPath)};
  std::mt19937 Random(20270103);
  size_t Leftovers = 0;
  for (int Round = 0; Round < 40; Round++) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const size_t Which = Random() % 2;
    std::vector<std::string> Words = {DEVPATH_PATH, "parse", "--out", Out, Texts[Which]};
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Child = -1;
    ASSERT_EQ(posix_spawn(&Child, DEVPATH_PATH, &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 4000));
    kill(Child, SIGKILL);
    ASSERT_EQ(waitpid(Child, nullptr, 0), Child);
    for (const auto& [Name, Snapshot] : SnapshotDirectory(Folder)) {
      if (Name == "path.bin") {
        const std::string Held = AsString(Snapshot.Bytes);
        EXPECT_TRUE(Held == Contents[0] || Held == Contents[1]) << "a torn file";
      } else {
        EXPECT_TRUE(IsTemporaryOf("path.bin", Name)) << Name;
        Leftovers++;
      }
    }
    ToolRun Settle = Run({"parse", "--out", Out, Texts[Which]});
    EXPECT_EQ(Settle.ExitCode, 0) << Settle.Err;
    const auto After = SnapshotDirectory(Folder);
    ASSERT_EQ(After.size(), 1u);
    EXPECT_EQ(AsString(After.at("path.bin").Bytes), Contents[Which]);
  }
  std::printf("devpath parse --out: 40 killed runs, %zu temporary files seen after a kill, none after the next run\n",
              Leftovers);
}

// The boot path of ListsBootEntriesInBootOrder: PCI root, PCI, SATA, GPT partition, file.
const char* const DiskPath =
    "02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 "
    "04012A0001000000 0008000000000000 0000100000000000 3C2D1E0F5A4B78698796A5B4C3D2E1F0 0202 "
    "04042600 5C00450046004900 5C006F007300 5C0067007200750062002E006500660069000000 7FFF0400";

// The Node column is as wide as its longest entry: family and kind, or the family alone
// for a type and subtype no kind has.
TEST_F(DevpathTool, ListsTheNodesOfABootPath) {
  for (const std::vector<std::string>& Arguments :
       std::vector<std::vector<std::string>>{{"text", "--nodes", DiskPath}, {"explain", DiskPath}}) {
    ToolRun Result = Run(Arguments);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "Offset  Type/Sub   Node                Length  Text\n"
                          "     0  0x02/0x01  ACPI / ACPI             12  PciRoot(0x0)\n"
                          "    12  0x01/0x01  hardware / PCI           6  Pci(0x1F,0x2)\n"
                          "    18  0x03/0x12  messaging / SATA        10  Sata(0x0,0xFFFF,0x0)\n"
                          "    28  0x04/0x01  media / hard drive      42  HD(1,GPT,0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0,0x800,0x100000)\n"
                          "    70  0x04/0x04  media / file path       38  \\EFI\\os\\grub.efi\n"
                          "   108  0x7F/0xFF  end / end of path        4  (end of path)\n");
    EXPECT_EQ(Result.Err, "");
  }
}

TEST_F(DevpathTool, SaysWhyANodePrintsInTheGenericForm) {
  ToolRun Result = Run({"text", "--nodes", "--shortcuts",
                        "0101 0500 1F 7F010400 0202 1300 D041030A 00000000 00000000 414243 "
                        "030A 1500 9D9A4937 2F54 894C A02635DA142094E4 00 0363 0400 2001 0400 7FFF0400"});
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(Result.Out,
            "Offset  Type/Sub   Node                          Length  Text\n"
            "     0  0x01/0x01  hardware / PCI                     5  HardwarePath(0x1,1F)  (generic form: shorter "
            "than its 6-byte layout)\n"
            "     5  0x7F/0x01  end / end of this instance         4  ,\n"
            "     9  0x02/0x02  ACPI / expanded ACPI              19  AcpiPath(0x2,D041030A0000000000000000414243)  "
            "(generic form: a string not ended within its Length)\n"
            "    28  0x03/0x0A  messaging / messaging vendor      21  Msg(0xA,9D9A49372F54894CA02635DA142094E400)  "
            "(generic form: shorter than its 24-byte layout)\n"
            "    49  0x03/0x63  messaging                          4  Msg(0x63)  (generic form: no formatter for its "
            "subtype)\n"
            "    53  0x20/0x01  unknown                            4  Path(0x20,0x1)  (generic form: no formatter for "
            "its type)\n"
            "    57  0x7F/0xFF  end / end of path                  4  (end of path)\n");
}

TEST_F(DevpathTool, ListsAMalformedPathUpToTheBadNode) {
  struct Row {
    std::string Hex;
    std::string Out;
    std::string Error;
  };
  const std::vector<Row> Rows = {
      {"02010C00D041030A00000000 01010200 7FFF0400",
       "Offset  Type/Sub   Node         Length  Text\n"
       "     0  0x02/0x01  ACPI / ACPI      12  PciRoot(0x0)\n"
       "    12  malformed: node at byte offset 12 has Length 2, below the 4-byte header\n",
       "node at byte offset 12 has Length 2, below the 4-byte header"},
      {"02010C00D041030A00000000 01010600021F 0101",
       "Offset  Type/Sub   Node            Length  Text\n"
       "     0  0x02/0x01  ACPI / ACPI         12  PciRoot(0x0)\n"
       "    12  0x01/0x01  hardware / PCI       6  Pci(0x1F,0x2)\n"
       "    18  malformed: node header at byte offset 18 runs past the end of the 20 bytes\n",
       "node header at byte offset 18 runs past the end of the 20 bytes"},
      {"02010C00D041030A00000000 03120A000000FFFF",
       "Offset  Type/Sub   Node         Length  Text\n"
       "     0  0x02/0x01  ACPI / ACPI      12  PciRoot(0x0)\n"
       "    12  malformed: node at byte offset 12 (Length 10) runs past the end of the 20 bytes\n",
       "node at byte offset 12 (Length 10) runs past the end of the 20 bytes"},
      {"01010600021F",
       "Offset  Type/Sub   Node            Length  Text\n"
       "     0  0x01/0x01  hardware / PCI       6  Pci(0x1F,0x2)\n"
       "     6  malformed: no end-of-path node within the 6 bytes (the path stops at byte offset 6)\n",
       "no end-of-path node within the 6 bytes (the path stops at byte offset 6)"},
      // No node at all: the column keeps its heading's width.
      {"0101",
       "Offset  Type/Sub   Node  Length  Text\n"
       "     0  malformed: node header at byte offset 0 runs past the end of the 2 bytes\n",
       "node header at byte offset 0 runs past the end of the 2 bytes"},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.Hex);
    ToolRun Result = Run({"text", "--nodes", Case.Hex});
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, Case.Out);
    EXPECT_EQ(Result.Err, "devpath: " + Case.Hex + ": malformed device path: " + Case.Error + "\n");
  }
}

TEST_F(DevpathTool, PrintsPathsAndNodesAsJson) {
  ToolRun Paths = Run({"text", "--json", std::string(PciPath) + " " + SataPath});
  EXPECT_EQ(Paths.ExitCode, 0) << Paths.Err;
  EXPECT_EQ(ParsedJson(Paths.Out), ParsedJson("{\"paths\": [\"Pci(0x2,0x0)\", \"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)\"], \"error\": null}\n"));

  ToolRun Bad = Run({"text", "--json", "0101"});
  EXPECT_EQ(Bad.ExitCode, 2);
  EXPECT_EQ(ParsedJson(Bad.Out), ParsedJson("{\"paths\": [], \"error\": \"node header at byte offset 0 runs past the end of the 2 bytes\"}\n"));

  ToolRun Nodes = Run({"text", "--nodes", "--json", "0101 0500 1F 0404 0A00 22005C000000 0363 0400 0101"});
  EXPECT_EQ(Nodes.ExitCode, 2);
  EXPECT_EQ(ParsedJson(Nodes.Out), ParsedJson("{\"nodes\": [\n"
            "  {\"offset\": 0, \"type\": 1, \"subType\": 1, \"family\": \"hardware\", \"kind\": \"PCI\", \"length\": 5, "
            "\"endOfPath\": false, \"text\": \"HardwarePath(0x1,1F)\", \"generic\": \"shorter than its 6-byte layout\"},\n"
            "  {\"offset\": 5, \"type\": 4, \"subType\": 4, \"family\": \"media\", \"kind\": \"file path\", \"length\": 10, "
            "\"endOfPath\": false, \"text\": \"\\\"\\\\\", \"generic\": null},\n"
            "  {\"offset\": 15, \"type\": 3, \"subType\": 99, \"family\": \"messaging\", \"kind\": null, \"length\": 4, "
            "\"endOfPath\": false, \"text\": \"Msg(0x63)\", \"generic\": \"no formatter for its subtype\"}\n"
            "], \"error\": \"node header at byte offset 19 runs past the end of the 21 bytes\", \"errorOffset\": 19}\n"));
}

TEST_F(DevpathTool, ListsBootEntriesAsJson) {
  std::string Efivars = PathIn("efivars");
  std::filesystem::create_directory(Efivars);
  WriteAll(Efivars + "/" + Variable("BootOrder"), Raw("07000000 0200 0100 0500"));
  WriteAll(Efivars + "/" + Variable("Boot0001"), LoadOptionFile(1, u"Disk \"A\"", Raw(PciPath), Raw("AABB")));
  WriteAll(Efivars + "/" + Variable("Boot0002"), LoadOptionFile(0, u"Two", Raw(std::string(PciPath) + SataPath), ""));
  WriteAll(Efivars + "/" + Variable("Boot0005"), LoadOptionFile(1, u"Broken", Raw("010106000002 7F01"), ""));
  ToolRun Result = Run({"boot", "--json", "--efivars", Efivars});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_EQ(ParsedJson(Result.Out), ParsedJson("{\"entries\": [\n"
            "  {\"name\": \"Boot0002\", \"active\": false, \"description\": \"Two\", \"paths\": [\"Pci(0x2,0x0)\", "
            "\"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)\"], \"optionalDataBytes\": 0},\n"
            "  {\"name\": \"Boot0001\", \"active\": true, \"description\": \"Disk \\\"A\\\"\", \"paths\": "
            "[\"Pci(0x2,0x0)\"], \"optionalDataBytes\": 2},\n"
            "  {\"name\": \"Boot0005\", \"error\": \"malformed device path in the load option: node header at byte "
            "offset 6 runs past the end of the 8 bytes\"}\n"
            "]}\n"));
  EXPECT_EQ(Result.Err, "devpath: " + Efivars + "/" + Variable("Boot0005") +
                            ": Boot0005: malformed device path in the load option: node header at byte offset 6 runs "
                            "past the end of the 8 bytes\n");
}

TEST_F(DevpathTool, PrintsItsVersion) {
  ToolRun Result = Run({"--version"});
  EXPECT_EQ(Result.ExitCode, 0);
  // The expected version comes from the build's macro, so a new version needs no change here.
  EXPECT_EQ(Result.Out, std::string("devpath ") + REGULATORY_VERSION + "\n");
  EXPECT_EQ(Result.Err, "");
}

}  // namespace
