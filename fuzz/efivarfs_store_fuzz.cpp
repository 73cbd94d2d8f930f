// Fuzzes the efivarfs store loader on small directories the input describes (file names,
// contents, subdirectories, links), written afresh under a temporary directory for each
// input and removed afterwards; and the variable file name parser on any text.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "fuzz/fuzz_input.h"
#include "host/firmware/efivarfs_store.h"

namespace {

namespace fs = std::filesystem;

// One temporary directory per process, made on first use and removed at exit.
const fs::path& ScratchRoot() {
  static const fs::path Root = [] {
    char Template[] = "/tmp/efivarfs_store_fuzz.XXXXXX";
    if (mkdtemp(Template) == nullptr) Finding("cannot make a temporary directory");
    std::atexit([] {
      std::error_code Ignored;
      fs::remove_all(ScratchRoot(), Ignored);
    });
    return fs::path(Template);
  }();
  return Root;
}

// What a directory holds, as a listing: name -> "file:" contents, "dir", or "link:" target.
std::map<std::string, std::string> Listing(const fs::path& Directory) {
  std::map<std::string, std::string> Entries;
  std::error_code Failure;
  for (fs::directory_iterator Entry(Directory, Failure), End; !Failure && Entry != End; Entry.increment(Failure)) {
    const fs::path& Path = Entry->path();
    std::string Name = Path.filename().string();
    if (fs::is_symlink(fs::symlink_status(Path))) {
      Entries[Name] = "link:" + fs::read_symlink(Path).string();
    } else if (fs::is_directory(fs::symlink_status(Path))) {
      Entries[Name] = "dir";
    } else {
      std::ifstream Stream(Path, std::ios::binary);
      Entries[Name] = "file:" + std::string(std::istreambuf_iterator<char>(Stream), {});
    }
  }
  return Entries;
}

// The bytes a load should read for the entry called Name: the file's, or those of the
// file a link names.
bool ContentsOf(const fs::path& Directory, const std::string& Name, std::string* Contents) {
  std::ifstream Stream(Directory / Name, std::ios::binary);
  if (!Stream) return false;
  *Contents = std::string(std::istreambuf_iterator<char>(Stream), {});
  return true;
}

void FuzzFileName(FuzzInput& Input) {
  std::vector<uint8_t> Bytes = Input.RestAsBytes();
  std::string Text(Bytes.begin(), Bytes.end());
  Text.shrink_to_fit();
  VariableKey Key;
  std::string Error;
  if (!ParseVariableFileName(Text, &Key, &Error)) {
    if (Error.empty()) Finding("ParseVariableFileName refused without a reason");
    return;
  }
  // What it accepts is exactly what VariableFileName writes for that variable.
  std::string FileName;
  if (!VariableFileName(Key.Name, Key.Guid, &FileName, &Error) || FileName != Text) {
    Finding("ParseVariableFileName accepted \"" + Text + "\", which VariableFileName writes as \"" + FileName + "\"");
  }
}

void FuzzStore(FuzzInput& Input, uint8_t Mode) {
  fs::path Store = ScratchRoot() / "store";
  std::error_code Failure;
  fs::remove_all(Store, Failure);
  bool Missing = (Mode & 2) != 0;
  if (!Missing) fs::create_directory(Store);
  for (int Count = 0; !Missing && Count < 6 && Input.Remaining() > 0; Count++) {
    uint8_t Kind = Input.Byte();
    std::vector<uint8_t> NameBytes = Input.TakeBytes(Input.Byte());
    std::vector<uint8_t> Contents = Input.TakeBytes(Input.Byte());
    std::string Name(NameBytes.begin(), NameBytes.end());
    if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
        Name.find('\0') != std::string::npos || fs::exists(fs::symlink_status(Store / Name))) {
      continue;  // not a name a directory can hold once more
    }
    switch (Kind % 4) {
      case 0: std::ofstream(Store / Name, std::ios::binary).write(reinterpret_cast<const char*>(Contents.data()),
                                                                   static_cast<std::streamsize>(Contents.size()));
        break;
      case 1: fs::create_directory(Store / Name, Failure); break;
      case 2: {  // a link to another entry of the store (or to nothing there)
        std::string Target(Contents.begin(), Contents.end());
        if (Target.find('/') != std::string::npos || Target.find('\0') != std::string::npos) Target = "dangling";
        fs::create_symlink(Target, Store / Name, Failure);
        break;
      }
      case 3: std::ofstream(Store / Name, std::ios::binary); break;  // empty file
    }
  }
  std::map<std::string, std::string> Before = Missing ? std::map<std::string, std::string>{} : Listing(Store);

  // A variable already in the store: a failed load must leave it, a good one replace it.
  VariableStore Variables;
  Variables[VariableKey{u"Sentinel", EFI_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}}] = StoredVariable{7, {1}};
  const VariableStore Original = Variables;
  std::string Error;
  bool Loaded = LoadEfivarfsStore(Store, &Variables, &Error);

  if ((Missing ? std::map<std::string, std::string>{} : Listing(Store)) != Before) {
    Finding("LoadEfivarfsStore changed the directory");
  }
  if (!Loaded) {
    RequireOneLine(Error, "LoadEfivarfsStore");
    if (!(Variables == Original)) Finding("a failed load changed the variables");
  } else {
    size_t Visible = 0;
    for (const auto& [Name, What] : Before) Visible += Name[0] != '.';
    if (Variables.size() != Visible) Finding("the load did not give one variable per visible file");
    for (const auto& [Key, Variable] : Variables) {
      std::string FileName, Contents, Problem;
      if (!VariableFileName(Key.Name, Key.Guid, &FileName, &Problem) || !ContentsOf(Store, FileName, &Contents)) {
        Finding("a loaded variable has no file: " + FileName + " " + Problem);
      }
      std::string Expected(4 + Variable.Data.size(), '\0');
      for (int Index = 0; Index < 4; Index++) Expected[Index] = static_cast<char>(Variable.Attributes >> (8 * Index));
      for (size_t Index = 0; Index < Variable.Data.size(); Index++) Expected[4 + Index] = static_cast<char>(Variable.Data[Index]);
      if (Contents != Expected) Finding("variable " + FileName + " does not hold its file's bytes");
    }
  }
  fs::remove_all(Store, Failure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  if (Mode & 1) {
    FuzzFileName(Input);
  } else {
    FuzzStore(Input, Mode);
  }
  return 0;
}
