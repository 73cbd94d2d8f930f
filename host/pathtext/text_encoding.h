// UTF-8 (what a terminal and the command line speak) to UCS-2 (what device path text
// is) and back.
#pragma once
#include <string>

// UTF-8 to UCS-2. False, with Error naming the byte offset, for malformed UTF-8 or a
// character outside the 16-bit range that UCS-2 cannot hold.
bool Ucs2FromUtf8(const std::string& Text, std::u16string* Out, std::string* Error);

// UCS-2 to UTF-8. A unit in the surrogate range is no character of its own and becomes
// U+FFFD, so the output is always valid UTF-8.
std::string Utf8FromUcs2(const std::u16string& Text);
