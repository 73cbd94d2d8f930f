// Temporary directories and file snapshots for tests.
#include "tests/support/temporary_directory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Gives tests a private directory that lives as long as its object, whole-file reads and writes
// that throw on failure, and snapshots of a directory to compare before and after an action. The
// constructor lets mkdtemp replace the X's of the template in place, so the string holds the real
// path afterwards.
TemporaryDirectory::TemporaryDirectory() {
  std::string Template = (std::filesystem::temp_directory_path() / "regulatory-test-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  Path_ = Template;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code Ignored;
  std::filesystem::remove_all(Path_, Ignored);
}

void WriteFileBytes(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  // A failed open also shows up here, because the stream stays in its failed state through the
  // write.
  if (!File) {
    throw std::runtime_error("cannot write " + Path.string());
  }
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    throw std::runtime_error("cannot read " + Path.string());
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::map<std::string, FileSnapshot> SnapshotDirectory(const std::filesystem::path& Directory) {
  std::map<std::string, FileSnapshot> Files;
  std::error_code Failure;
  // A missing directory sets Failure at once, so the loop body does not run and the map stays
  // empty.
  for (std::filesystem::directory_iterator Entry(Directory, Failure), End; !Failure && Entry != End;
       Entry.increment(Failure)) {
    FileSnapshot Snapshot;
    struct stat Status;
    // lstat describes a symbolic link itself, so dangling and looping links get an inode and time
    // too.
    if (lstat(Entry->path().c_str(), &Status) == 0) {
      Snapshot.Inode = Status.st_ino;
      Snapshot.ModifiedNanoseconds = Status.st_mtim.tv_sec * 1000000000 + Status.st_mtim.tv_nsec;
      // Only regular files are read, since ReadFileBytes would throw on a dangling link.
      if (S_ISREG(Status.st_mode)) {
        Snapshot.Bytes = ReadFileBytes(Entry->path());
      }
    }
    Files[Entry->path().filename().string()] = Snapshot;
  }
  return Files;
}

void PlantUnusablePaths(const std::filesystem::path& Root) {
  // A link may be made before its target exists, which is what lets the two loop links name each
  // other.
  std::filesystem::create_symlink(Root / "nowhere", Root / "dangling");
  std::filesystem::create_symlink(Root / "loop-b", Root / "loop-a");
  std::filesystem::create_symlink(Root / "loop-a", Root / "loop-b");
  WriteFileBytes(Root / "plain", {1});
}
