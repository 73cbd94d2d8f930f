// The shared host helpers: hexadecimal and GUID texts, the message escapers, the
// little-endian reads, UTF-8, and replacing a file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/print.h"
#include "host/common/atomic_file.h"
#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/json_output.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/common/status_text.h"
#include "host/common/utf8_text.h"
#include "tests/support/temporary_directory.h"

namespace {

// Pins the helpers' exact results, mostly as literal texts, so changing a message's wording or the
// case of a digit fails here. The hexadecimal and UTF-8 readers are driven by tables whose rows
// hold either a result or the full error, and paired helpers are also checked by a round trip. The
// file tests work on real files in a temporary directory and inspect the mode, the content and the
// directory's entries after each replacement. The status test ties the text table to the engine's
// own printing.
TEST(HostHexText, BytesAndNumbers) {
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{}), "");
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{0x0A, 0x1B, 0xFF}), "0A1BFF");
  EXPECT_EQ(HexOfBytes(std::vector<uint8_t>{0x0A, 0x1B, 0xFF}, /*LowerCase=*/true), "0a1bff");
  EXPECT_EQ(HexNumber(0), "0x0");
  EXPECT_EQ(HexNumber(0x8664), "0x8664");
  EXPECT_EQ(HexNumber(0x800000000000000Eull), "0x800000000000000E");
  EXPECT_EQ(HexNumber(0xABCull, /*LowerCase=*/true), "0xabc");
}

TEST(HostHexText, ReadsDigitsIntoBytes) {
  struct Case {
    std::string Text;
    bool Ok;
    std::vector<uint8_t> Bytes;
    std::string Error;
  };
  // Positions count from 0 and include every character: in "00G0" the 'G' is at 2. A "0x" prefix
  // is not skipped, so "0x10" fails at its 'x', and a two-byte UTF-8 character is reported at its
  // first byte.
  const Case Cases[] = {
      {"", true, {}, ""},
      {" \t\r\n", true, {}, ""},
      {"0a0B", true, {0x0A, 0x0B}, ""},
      {"0101 0600\n", true, {0x01, 0x01, 0x06, 0x00}, ""},
      {"0 1", true, {0x01}, ""},  // blanks may stand inside a byte too
      {"ABC", false, {}, "odd number of hexadecimal digits (3)"},
      {"00G0", false, {}, "bad hexadecimal digit 'G' at character 2"},
      {"0x10", false, {}, "bad hexadecimal digit 'x' at character 1"},
      {"00\x01", false, {}, "bad hexadecimal digit a control or non-ASCII byte at character 2"},
      {"\xC3\xA9", false, {}, "bad hexadecimal digit a control or non-ASCII byte at character 0"},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE("text \"" + EscapeControlCharacters(Row.Text) + "\"");
    std::vector<uint8_t> Bytes;
    std::string Error;
    ASSERT_EQ(BytesOfHexText(Row.Text, &Bytes, &Error), Row.Ok);
    if (Row.Ok) {
      EXPECT_EQ(Bytes, Row.Bytes);
    } else {
      EXPECT_EQ(Error, Row.Error);
    }
  }
}

TEST(HostGuidText, TextAndBack) {
  const EFI_GUID Guid = {0x92DAAF2F, 0xC02B, 0x455B, {0xB2, 0xEC, 0xF5, 0xA3, 0x59, 0x4F, 0x4A, 0xEA}};
  EXPECT_EQ(GuidText(Guid), "92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
  std::optional<EFI_GUID> Back = GuidFromText("92daaf2f-c02b-455b-b2ec-f5a3594f4aea", false);
  ASSERT_TRUE(Back);
  EXPECT_TRUE(SameGuid(*Back, Guid));
  // The second argument decides whether capitals are accepted; the same text passes with true on
  // the next line.
  EXPECT_FALSE(GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", false));
  ASSERT_TRUE(GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", true));
  EXPECT_TRUE(SameGuid(*GuidFromText("92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA", true), Guid));
  // One digit short, one too many, a dash one place late, a letter past 'f', and a '+' for a dash.
  // Capitals are allowed in the call, so none of these is refused over letter case.
  for (const char* Bad : {"92daaf2f-c02b-455b-b2ec-f5a3594f4ae", "92daaf2f-c02b-455b-b2ec-f5a3594f4aeaa",
                          "92daaf2fc-02b-455b-b2ec-f5a3594f4aea", "92daaf2f-c02b-455b-b2ec-f5a3594f4aeg",
                          "92daaf2f-c02b-455b-b2ec+f5a3594f4aea"}) {
    EXPECT_FALSE(GuidFromText(Bad, true)) << Bad;
  }
}

TEST(HostMessageText, EachEscaperKeepsALineALine) {
  EXPECT_EQ(EscapeControlCharacters("a\nb\x7F" "c\xC3\xA9\\"), "a\\x0ab\\x7fc\xC3\xA9\\");
  // C1 controls in UTF-8 (U+0080..U+009F) are escaped byte by byte; U+00A0 and bytes that
  // only start alike are text.
  const std::vector<std::pair<std::string, std::string>> C1Rows = {
      {"a\xC2\x80" "b", "a\\xc2\\x80b"},
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},
      {"x\xC2\x85", "x\\xc2\\x85"},
      {"\xC2\x9F\xC2\xA0", "\\xc2\\x9f\xC2\xA0"},
      {"\xC2" "A", "\xC2" "A"},
      {"end\xC2", "end\xC2"},
  };
  for (const auto& [Text, Escaped] : C1Rows) {
    EXPECT_EQ(EscapeControlCharacters(Text), Escaped) << Escaped;
  }
  EXPECT_EQ(MaskControlCharacters("a\xC2\x9B" "2J\xC2\xA0", 60), "a?2J\xC2\xA0");
  EXPECT_EQ(MaskControlCharacters("\xC2\x85\xC2\x85xyz", 3), "??x...");
  EXPECT_EQ(QuotedVariableName(u"Boot\n\"\\\u00e9"), "\"Boot\\u000a\\u0022\\u005c\\u00e9\"");
  EXPECT_EQ(QuotedVariableName(u""), "\"\"");
  EXPECT_EQ(EscapeToPrintableAscii(std::string("a\nb\\\xFF\0", 6)), "a\\x0Ab\\x5C\\xFF\\x00");
  EXPECT_EQ(MaskControlCharacters("", 60), "\"\"");
  EXPECT_EQ(MaskControlCharacters("a\x1B[2J\x7F", 60), "a?[2J?");
  EXPECT_EQ(MaskControlCharacters("abcdef", 3), "abc...");
  EXPECT_EQ(MaskControlCharacters("abc", 3), "abc");
  EXPECT_EQ(TerminalText(u"Evil\x1B[2J\n\u0085\u00e9\xd800"), "Evil?[2J??\xC3\xA9\xEF\xBF\xBD");
}

// The one JSON writer: quote, backslash and controls escaped, UTF-8 kept, a byte that is
// not UTF-8 as U+FFFD so the output stays JSON; a status with its hex beside the number.
TEST(HostJson, EscapesTextAndWritesStatusesWithTheirHex) {
  EXPECT_EQ(JsonText(JsonValue("say \"hi\"\\\n\x01\xC3\xA9")), "\"say \\\"hi\\\"\\\\\\n\\u0001\xC3\xA9\"\n");
  EXPECT_EQ(JsonText(JsonValue("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"\n");
  EXPECT_EQ(JsonText(JsonValue{{"b", 1}, {"a", nullptr}}), "{\n  \"b\": 1,\n  \"a\": null\n}\n");
  EXPECT_EQ(JsonText(StatusJson(0x800000000000000EULL)),
            "{\n  \"value\": 9223372036854775822,\n  \"hex\": \"0x800000000000000E\",\n  \"text\": \"Not Found\"\n}\n");
  EXPECT_EQ(StatusJson(UINT64_MAX)["hex"], "0xFFFFFFFFFFFFFFFF");
}

TEST(HostLittleEndian, ReadsEachWidth) {
  // The last byte has its top bit set, so a read that extended the sign would give 0xFFFFF807
  // instead of 0xF807 for the final pair.
  const uint8_t Bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(ReadLittleEndian16(Bytes), 0x0201u);
  EXPECT_EQ(ReadLittleEndian32(Bytes), 0x04030201u);
  EXPECT_EQ(ReadLittleEndian64(Bytes), 0xF807060504030201ull);
  EXPECT_EQ(ReadLittleEndian16(Bytes + 6), 0xF807u);
  // A width of 0 reads nothing and gives 0; widths such as 3, which no integer type has, work too.
  EXPECT_EQ(ReadLittleEndian(Bytes, 0), 0u);
  EXPECT_EQ(ReadLittleEndian(Bytes, 1), 0x01u);
  EXPECT_EQ(ReadLittleEndian(Bytes, 3), 0x030201u);
  EXPECT_EQ(ReadLittleEndian(Bytes, 8), ReadLittleEndian64(Bytes));
  uint8_t Written[4];
  WriteLittleEndian32(Written, 0x04030201u);
  EXPECT_EQ(std::vector<uint8_t>(Written, Written + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// One rule for every UTF-8 text the host reads: efivarfs file names and command lines.
TEST(HostUtf8Text, DecodesStrictlyAndNamesTheOffset) {
  struct Case {
    std::string Text;
    std::u16string Decoded;  // when it decodes
    std::string Error;       // Ucs2FromUtf8's message otherwise
  };
  // An offset names the first byte of the bad sequence, not the byte that broke it: "x", E2, 82
  // fails at 1. Well-formed characters above U+FFFF get their own message: F4 8F BF BF is
  // U+10FFFF, the last valid one, while F4 90 80 80 is one past it and counts as malformed.
  const Case Cases[] = {
      {"", u"", ""},
      {"Caf\xC3\xA9 \xE2\x82\xAC", u"Caf\u00e9 \u20ac", ""},
      {"\xEF\xBF\xBF", u"\uffff", ""},
      {"ab\xF0\x9F\x98\x80", u"", "character at byte offset 2 lies outside what UCS-2 can hold"},
      {"\xF4\x8F\xBF\xBF", u"", "character at byte offset 0 lies outside what UCS-2 can hold"},
      {"a\xFF", u"", "malformed UTF-8 at byte offset 1"},
      {"a\x80", u"", "malformed UTF-8 at byte offset 1"},            // a continuation byte alone
      {"\xC0\xAF", u"", "malformed UTF-8 at byte offset 0"},         // overlong
      {"\xE0\x80\xAF", u"", "malformed UTF-8 at byte offset 0"},     // overlong
      {"\xF0\x8F\xBF\xBF", u"", "malformed UTF-8 at byte offset 0"}, // overlong
      {"\xED\xA0\x80", u"", "malformed UTF-8 at byte offset 0"},     // an encoded surrogate
      {"\xF4\x90\x80\x80", u"", "malformed UTF-8 at byte offset 0"}, // past U+10FFFF
      {"\xF7\xBF\xBF\xBF", u"", "malformed UTF-8 at byte offset 0"}, // past U+10FFFF
      {"x\xE2\x82", u"", "malformed UTF-8 at byte offset 1"},         // cut short
      {"x\xF0\x9F\x98", u"", "malformed UTF-8 at byte offset 1"},     // cut short
      {"\xE2\x28\xA1", u"", "malformed UTF-8 at byte offset 0"},     // a bad continuation
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(HexOfBytes(std::vector<uint8_t>(Row.Text.begin(), Row.Text.end())));
    // A marker value shows that a failed decode leaves the caller's string as it was.
    std::u16string Decoded = u"untouched";
    std::string Error;
    EXPECT_EQ(Ucs2FromUtf8(Row.Text, &Decoded, &Error), Row.Error.empty());
    EXPECT_EQ(Decoded, Row.Error.empty() ? Row.Decoded : u"untouched");
    EXPECT_EQ(Error, Row.Error);
  }
  Utf8Problem Problem;
  std::u16string Decoded;
  ASSERT_FALSE(DecodeUtf8("\xF0\x9F\x98\x80", &Decoded, &Problem));
  EXPECT_EQ(Problem.What, Utf8Problem::Kind::BeyondUcs2);
  EXPECT_EQ(Problem.Character, U'\U0001F600');
}

TEST(HostUtf8Text, EncodesEveryUnitAndSurrogatesAsReplacement) {
  EXPECT_EQ(Utf8FromUcs2(u"A\u00e9\u20ac\uffff"), "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF");
  // The halves of a surrogate pair are not joined into U+1F600; each becomes its own U+FFFD, so
  // such text does not survive a round trip.
  EXPECT_EQ(Utf8FromUcs2(u"\xd83d\xde00"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::u16string Back;
  std::string Error;
  // These units sit where the encoded length changes: U+0080 and U+07FF take two bytes, U+0800
  // takes three. The strict decoder would refuse an overlong form.
  ASSERT_TRUE(Ucs2FromUtf8(Utf8FromUcs2(u"x\u07ff\u0800\u0080"), &Back, &Error));
  EXPECT_EQ(Back, u"x\u07ff\u0800\u0080");
}

// Sorted because directory iteration has no fixed order. Hidden names are listed too, so a
// leftover temporary would show up in a comparison.
std::vector<std::string> Entries(const std::filesystem::path& Directory) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST(HostAtomicFile, ReplacesWholeKeepingTheModeAndLeavesNothingBeside) {
  TemporaryDirectory Directory;
  const std::string Path = (Directory.Path() / "file.bin").string();
  ReplaceFailure Failure;
  // The umask belongs to the whole process, so the old one is kept and put back below. With 022, a
  // requested 0666 becomes 0644.
  const mode_t Mask = umask(022);
  ASSERT_TRUE(ReplaceFileAtomically(AT_FDCWD, Path, {1, 2, 3}, 0666, &Failure));
  struct stat Status;
  ASSERT_EQ(stat(Path.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0644u);  // a new file: the mode less the umask
  EXPECT_EQ(ReadFileBytes(Path), (std::vector<uint8_t>{1, 2, 3}));

  // 0600 differs from both the requested 0666 and the masked 0644, so the check below can tell a
  // kept mode from a fresh one.
  ASSERT_EQ(chmod(Path.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFileAtomically(AT_FDCWD, Path, {}, 0666, &Failure));
  ASSERT_EQ(stat(Path.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0600u);  // a replaced file keeps its own
  EXPECT_TRUE(ReadFileBytes(Path).empty());
  umask(Mask);

  // Relative to a directory descriptor, as the store writes.
  const int Handle = open(Directory.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Handle, 0);
  EXPECT_TRUE(ReplaceFileAtomically(Handle, "other.bin", {9}, 0644, &Failure));
  close(Handle);
  EXPECT_EQ(ReadFileBytes(Directory.Path() / "other.bin"), (std::vector<uint8_t>{9}));
  EXPECT_EQ(Entries(Directory.Path()), (std::vector<std::string>{"file.bin", "other.bin"}));
}

TEST(HostAtomicFile, AFailedRenameLeavesTheTargetAndRemovesTheTemporary) {
  TemporaryDirectory Directory;
  std::filesystem::create_directory(Directory.Path() / "taken");
  WriteFileBytes(Directory.Path() / "taken" / "inside", {5});
  ReplaceFailure Failure;
  // A file cannot be renamed over a directory, so the failure comes after the temporary exists. It
  // is reported under the Write step, with the temporary's name still filled in although the file
  // is gone.
  EXPECT_FALSE(ReplaceFileAtomically(AT_FDCWD, (Directory.Path() / "taken").string(), {1}, 0644, &Failure));
  EXPECT_EQ(Failure.Step, ReplaceStep::Write);
  EXPECT_EQ(Failure.Errno, EISDIR);
  EXPECT_TRUE(IsReplacementTemporary(std::filesystem::path(Failure.Temporary).filename()));
  EXPECT_EQ(Entries(Directory.Path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadFileBytes(Directory.Path() / "taken" / "inside"), std::vector<uint8_t>{5});

  // With the parent directory absent, the temporary itself cannot be created, so this fails at the
  // earlier step.
  EXPECT_FALSE(ReplaceFileAtomically(AT_FDCWD, (Directory.Path() / "missing" / "x").string(), {1}, 0644, &Failure));
  EXPECT_EQ(Failure.Step, ReplaceStep::CreateTemporary);
  EXPECT_EQ(Failure.Errno, ENOENT);
}

TEST(HostAtomicFile, TemporaryNamesAreHiddenAndEndInTmp) {
  EXPECT_TRUE(IsReplacementTemporary(".SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea.Ab12Cd34.tmp"));
  EXPECT_TRUE(IsReplacementTemporary(".SPLC.tmp"));
  // It starts with a dot and ends in ".tmp", but the two share that dot and no name stands between
  // them.
  EXPECT_FALSE(IsReplacementTemporary(".tmp"));
  EXPECT_FALSE(IsReplacementTemporary("SPLC.tmp"));
  EXPECT_FALSE(IsReplacementTemporary(".SPLC.tmp~"));
}

// Each status text entry belongs to the status the engine prints it for, so a tool that
// walks the table by entry names the statuses the engine names.
TEST(HostStatusText, EveryTextEntryIsItsStatusText) {
  for (UINTN Entry = 0; Entry < StatusTextCount; Entry++) {
    EXPECT_EQ(PrintedStatus(StatusOfTextEntry(Entry)), StatusTextTable[Entry]) << Entry;
  }
  EXPECT_EQ(StatusOfTextEntry(0), EFI_SUCCESS);
  // Entry 0 is success, the warnings follow, then the errors, so error number n sits at
  // StatusWarningCount + n.
  EXPECT_EQ(StatusOfTextEntry(StatusWarningCount + 14), EFI_NOT_FOUND);
  // One past the last error has no text and prints as eight hexadecimal digits of its low part:
  // 0x22 is 34, without the error bit.
  EXPECT_EQ(PrintedStatus(EFI_ENCODE_ERROR(StatusErrorCount + 1)), "00000022");
  EXPECT_EQ(StatusNumberAndText(EFI_NOT_FOUND), "0x800000000000000E (Not Found)");
  EXPECT_EQ(StatusNumberAndText(6), "0x6 (00000006)");
}

}  // namespace
