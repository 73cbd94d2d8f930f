// tool-manuals: writes the three tools' manual pages and bash completions, made from
// their command tables, into a folder laid out as an installation's share/ is.
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/command_line.h"
#include "tools/tables/tool_tables.h"

namespace {

bool Write(const std::filesystem::path& File, const std::string& Text) {
  std::error_code Error;
  std::filesystem::create_directories(File.parent_path(), Error);
  ReplaceFailure Failure;
  if (Error || !ReplaceFileAtomically(AT_FDCWD, File.string(), std::vector<uint8_t>(Text.begin(), Text.end()), 0644,
                                      &Failure)) {
    std::fprintf(stderr, "tool-manuals: cannot write \"%s\"\n", File.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int Count, char** Values) {
  if (Count != 2) {
    std::fprintf(stderr, "tool-manuals: needs one argument, the share/ folder to write into\n");
    return 2;
  }
  const std::filesystem::path Share = Values[1];
  for (const ToolTable* Tool : AllToolTables) {
    if (!Write(Share / "man" / "man1" / (std::string(Tool->Name) + ".1"), ManualPage(*Tool)) ||
        !Write(Share / "bash-completion" / "completions" / Tool->Name, BashCompletion(*Tool))) {
      return 1;
    }
  }
  return 0;
}
