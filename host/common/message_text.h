// Texts made safe for one-line messages and output: each escaper keeps a line a line,
// and they differ only where what they show truly differs.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Command-line input and paths in a message: control characters (a newline in a file
// name, say; C0, DEL, and C1 U+0080..U+009F as UTF-8 gives them) as \xNN in lower case,
// byte by byte, everything else, other UTF-8 included, as it is.
// "a\nb" -> "a\x0ab", "a\u0085b" -> "a\xc2\x85b".
std::string EscapeControlCharacters(std::string_view Text);

// A variable name for a message or the call log, in double quotes: printable ASCII as it
// is, everything else (and the quote and backslash) as \uXXXX, so no name can break a
// one-line message. u"Boot\n" -> "\"Boot\\u000a\"".
std::string QuotedVariableName(std::u16string_view Name);

// Bytes read from a binary file (a section or export name of an image): printable ASCII
// as it is, everything else and the backslash as \xNN in upper case, so the message shows
// the exact bytes. "a\nb\\\xFF" -> "a\x0Ab\x5C\xFF".
std::string EscapeToPrintableAscii(std::string_view Text);

// An input named in a message in brief: control characters (those EscapeControlCharacters
// escapes) as one '?' each, cut after Shown characters with "..." added; the empty input
// as "\"\"".
std::string MaskControlCharacters(std::string_view Text, size_t Shown);

// Text that came from stored data (a boot entry's description, a file name inside a
// path) for a terminal, in UTF-8: control characters, C0 and C1, as '?', so an entry
// cannot move the cursor, clear the screen or forge extra lines of a listing.
// u"Evil\x1B[2J\n" -> "Evil?[2J?".
std::string TerminalText(std::u16string_view Text);
