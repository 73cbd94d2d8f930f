// Temporary directories and file snapshots for tests that touch the file system.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

void WriteFileBytes(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& Path);

// What a file is on disk: its bytes, its inode and its modification time. Two equal
// snapshots of a directory mean that no file in it was written, replaced or removed.
struct FileSnapshot {
  std::vector<uint8_t> Bytes;
  uint64_t Inode = 0;
  int64_t ModifiedNanoseconds = 0;
  bool operator==(const FileSnapshot&) const = default;
};
// Plants in Root the paths no store can be: "dangling" (a symbolic link to nothing),
// "loop-a" and "loop-b" (links to each other) and "plain" (a regular file).
void PlantUnusablePaths(const std::filesystem::path& Root);

// Every entry of Directory by name (hidden ones included); empty for a missing directory.
std::map<std::string, FileSnapshot> SnapshotDirectory(const std::filesystem::path& Directory);
