// The EFI system partition disk: the MBR written here, the FAT and its files by mtools.
#include "host/uboot/esp_disk.h"

#include <fstream>

#include "host/common/file_bytes.h"
#include "host/uboot/host_command.h"

namespace {

// One size serves three uses: the length of the image file, the end of the partition in the boot
// record, and the read limit in ReadEspFile.
constexpr uint64_t DiskBytes = 64 * 1024 * 1024;
constexpr uint64_t SectorBytes = 512;
constexpr uint32_t DiskSignature = 0x5245474C;

void PutLittleEndian32(std::vector<uint8_t>* Bytes, size_t Offset, uint32_t Value) {
  // Lowest byte first, so 2048 (0x800) is stored as 00 08 00 00. The vector is not grown: Offset +
  // 4 must lie within it.
  for (size_t Index = 0; Index < 4; Index++) (*Bytes)[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
}

// The master boot record: a disk signature and one partition entry. Its CHS fields hold
// the "beyond CHS" marker; firmware and mtools both go by the LBA fields.
std::vector<uint8_t> MasterBootRecord() {
  std::vector<uint8_t> Record(SectorBytes, 0);
  PutLittleEndian32(&Record, 440, DiskSignature);
  const size_t Entry = 446;
  const uint8_t BeyondChs[3] = {0xFE, 0xFF, 0xFF};
  for (size_t Index = 0; Index < 3; Index++) {
    Record[Entry + 1 + Index] = BeyondChs[Index];
    Record[Entry + 5 + Index] = BeyondChs[Index];
  }
  Record[Entry + 4] = 0xEF;  // EFI system partition
  const uint32_t FirstSector = static_cast<uint32_t>(EspOffsetBytes / SectorBytes);
  PutLittleEndian32(&Record, Entry + 8, FirstSector);
  // The entry stores a sector count, not an end: the disk has 131072 sectors, so a partition
  // starting at sector 2048 gets 129024 and runs to the end of the disk.
  PutLittleEndian32(&Record, Entry + 12, static_cast<uint32_t>(DiskBytes / SectorBytes) - FirstSector);
  Record[510] = 0x55;
  Record[511] = 0xAA;
  return Record;
}

// mtools splits its image name at the first "@@" (the offset follows it), so a disk
// whose path holds one is refused rather than handed over to open the wrong file.
std::string PartitionOf(const std::filesystem::path& Disk) {
  if (Disk.string().find("@@") != std::string::npos) {
    throw EspDiskError(Disk.string() + ": mtools cannot use a disk whose path holds \"@@\" (it reads what follows as "
                       "an offset); choose a folder without it (TMPDIR)");
  }
  return Disk.string() + "@@1M";
}

void Run(const std::vector<std::string>& Arguments) {
  HostCommandResult Result = RunHostCommand(Arguments);
  if (Result.ExitCode != 0) {
    throw EspDiskError(CommandLine(Arguments) + " failed (exit " + std::to_string(Result.ExitCode) +
                       "): " + Result.Output);
  }
}

}  // namespace

void MakeEspDisk(const std::filesystem::path& Disk, const std::vector<EspFile>& Files) {
  const std::string Partition = PartitionOf(Disk);
  {
    std::ofstream Out(Disk, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> Record = MasterBootRecord();
    Out.write(reinterpret_cast<const char*>(Record.data()), static_cast<std::streamsize>(Record.size()));
    Out.close();
    if (!Out) throw EspDiskError(Disk.string() + ": cannot write the disk image");
  }
  std::filesystem::resize_file(Disk, DiskBytes);
  Run({"mformat", "-i", Partition, "-v", "ESP", "::"});

  std::filesystem::path Staging = Disk.string() + ".files";
  std::filesystem::create_directories(Staging);
  std::vector<std::string> Copy = {"mcopy", "-o", "-i", Partition};
  for (const EspFile& File : Files) {
    std::filesystem::path Source = Staging / File.Name;
    std::ofstream Out(Source, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(File.Bytes.data()), static_cast<std::streamsize>(File.Bytes.size()));
    Out.close();
    if (!Out) throw EspDiskError(Source.string() + ": cannot write the file to copy");
    Copy.push_back(Source.string());
  }
  Copy.push_back("::/");
  if (!Files.empty()) Run(Copy);
  std::filesystem::remove_all(Staging);
}

std::optional<std::vector<uint8_t>> ReadEspFile(const std::filesystem::path& Disk, const std::string& Name) {
  const std::string Partition = PartitionOf(Disk);
  std::filesystem::path Target = Disk.string() + "." + Name;
  std::filesystem::remove(Target);
  std::vector<std::string> Arguments = {"mcopy", "-n", "-i", Partition, "::/" + Name, Target.string()};
  HostCommandResult Result = RunHostCommand(Arguments);
  if (Result.ExitCode != 0) {
    // mcopy's own words for a file the partition does not hold; any other failure (no
    // disk, an unreadable partition, mcopy itself missing) is an error.
    if (Result.Output.find("File \"::/" + Name + "\" not found") != std::string::npos) return std::nullopt;
    throw EspDiskError(CommandLine(Arguments) + " failed (exit " + std::to_string(Result.ExitCode) +
                       "): " + Result.Output);
  }
  std::vector<UINT8> Bytes;
  std::string Error;
  bool Read = ReadBoundedFile(Target.string(), DiskBytes, &Bytes, &Error);
  std::filesystem::remove(Target);
  if (!Read) throw EspDiskError(Target.string() + ": cannot read the copied file: " + Error);
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}
