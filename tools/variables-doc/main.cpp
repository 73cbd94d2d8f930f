// variables-doc: writes docs/variables.md and docs/variables.svg from the regulatory/
// tables, or with --check tells whether the committed ones are current.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/regpublish/variables_doc.h"

namespace {

bool ReadText(const std::string& Path, std::string* Text) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::ostringstream Stream;
  Stream << File.rdbuf();
  *Text = Stream.str();
  return !File.bad();
}

bool WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  File.flush();
  return static_cast<bool>(File);
}

}  // namespace

int main(int Count, char** Arguments) {
  bool Check = Count == 3 && std::string(Arguments[1]) == "--check";
  if (!(Count == 2 || Check)) {
    std::fprintf(stderr, "usage: variables-doc [--check] DOCS-FOLDER\n");
    return 2;
  }
  const std::string Folder = Arguments[Count - 1];
  const std::pair<std::string, std::string> Files[] = {{Folder + "/variables.md", VariablesMarkdown()},
                                                       {Folder + "/variables.svg", VariablesPicture()}};
  int Status = 0;
  for (const auto& [Path, Text] : Files) {
    if (Check) {
      std::string Committed;
      if (!ReadText(Path, &Committed)) {
        std::fprintf(stderr, "variables-doc: cannot read %s\n", Path.c_str());
        Status = 1;
      } else if (Committed != Text) {
        std::fprintf(stderr, "variables-doc: %s is not current; run variables-doc %s\n", Path.c_str(), Folder.c_str());
        Status = 1;
      }
    } else if (!WriteText(Path, Text)) {
      std::fprintf(stderr, "variables-doc: cannot write %s\n", Path.c_str());
      Status = 1;
    }
  }
  return Status;
}
