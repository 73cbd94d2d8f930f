// Boots on U-Boot: the disk, the seeding commands and the bootefi runs.
#include "host/uboot/firmware_boot.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "host/common/file_bytes.h"
#include "host/common/guid_text.h"
#include "host/common/message_text.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/uboot_session.h"

namespace {

std::vector<uint8_t> ImageBytes(const std::filesystem::path& Path) {
  std::vector<UINT8> Bytes;
  std::string Error;
  if (!ReadBoundedFile(Path.string(), UbootLargestImage, &Bytes, &Error)) {
    throw std::runtime_error(Path.string() + ": " + Error);
  }
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// The disk is filled and later read through this one function, so both sides agree on the name.
// The "_" keeps index pairs apart: boot 1, seed 11 gives seed1_11.bin, while boot 11, seed 1 gives
// seed11_1.bin.
std::string SeedFileName(size_t Boot, size_t Seed) {
  return "seed" + std::to_string(Boot) + "_" + std::to_string(Seed) + ".bin";
}

[[noreturn]] void Refused(const UbootSession& Session, const std::string& What) {
  throw std::runtime_error(What + "; the console's last lines:\n" + Session.ConsoleTail());
}

// A name goes into a U-Boot command line, so only letters, digits and "_" may reach it.
bool IsPlainName(const std::string& Name) {
  if (Name.empty()) return false;
  for (char Character : Name) {
    bool Plain = (Character >= 'A' && Character <= 'Z') || (Character >= 'a' && Character <= 'z') ||
                 (Character >= '0' && Character <= '9') || Character == '_';
    if (!Plain) return false;
  }
  return true;
}

}  // namespace

ImageRun ImageRunOfBootefi(BootImage Image, const std::string& Output) {
  const std::string Booting = "Booting /";
  const std::string Failed = "## Application failed, r = ";
  const std::string LoadFailed = "Loading image failed";
  const std::string Returned = "bootefi returned ";
  ImageRun Run;
  Run.Image = Image;
  std::vector<std::string> Lines;
  for (size_t Start = 0; Start < Output.size();) {
    size_t End = std::min(Output.find('\n', Start), Output.size());
    Lines.push_back(Output.substr(Start, End - Start));
    Start = End + 1;
  }
  std::optional<std::string> Result;
  if (!Lines.empty() && Lines.back().rfind(Returned, 0) == 0) {
    Result = Lines.back().substr(Returned.size());
    Lines.pop_back();
  }
  for (const std::string& Line : Lines) Run.Output += Line + "\n";

  // U-Boot prints "Booting /MemoryMapped(...)" before it loads the image, so only what
  // follows that line tells whether the image started. The first bootefi of a boot may
  // put its terminal queries (ESC[6n and others) in front of it on the same line.
  auto First = std::find_if(Lines.begin(), Lines.end(),
                            [&](const std::string& Line) { return Line.find(Booting) != std::string::npos; });
  if (First == Lines.end()) {
    Run.LoadFailure = "bootefi printed no \"Booting\" line";
    return Run;
  }
  bool LoadFailure = false;
  for (auto Line = First + 1; Line != Lines.end(); ++Line) {
    if (Line->rfind(Failed, 0) == 0) {
      std::string Number = Line->substr(Failed.size());
      if (Number.empty() || Number.size() > 19 || Number.find_first_not_of("0123456789") != std::string::npos) break;
      Run.Started = true;
      Run.Status = EFI_ERROR_BIT | std::stoull(Number);
      return Run;
    }
    LoadFailure = LoadFailure || Line->find(LoadFailed) != std::string::npos;
  }
  if (!LoadFailure && Result == "0") {
    Run.Started = true;
    return Run;
  }
  for (auto Line = First + 1; Line != Lines.end(); ++Line) {
    if (Line->empty()) continue;
    if (!Run.LoadFailure.empty()) Run.LoadFailure += "; ";
    Run.LoadFailure += *Line;
  }
  if (Run.LoadFailure.empty()) Run.LoadFailure = Result ? Returned + *Result : "bootefi's result is missing";
  return Run;
}

const char* BootImageFileName(BootImage Image) {
  switch (Image) {
    case BootImage::LockProvider:
      return "lock_provider.efi";
    case BootImage::Driver:
      return "regulatory.efi";
    case BootImage::Probe:
      return "probe.efi";
  }
  return "";
}

std::vector<BootRecord> BootOnUboot(const FirmwareImages& Images, const std::filesystem::path& Disk,
                                    const std::vector<BootPlan>& Plans, std::chrono::milliseconds Timeout) {
  std::vector<EspFile> Files;
  const std::pair<BootImage, const std::filesystem::path*> Known[] = {
      {BootImage::Driver, &Images.Driver}, {BootImage::LockProvider, &Images.LockProvider}, {BootImage::Probe, &Images.Probe}};
  for (const auto& [Image, Path] : Known) {
    bool Started = false;
    for (const BootPlan& Plan : Plans) {
      Started = Started || std::find(Plan.Images.begin(), Plan.Images.end(), Image) != Plan.Images.end();
    }
    if (Started) Files.push_back({BootImageFileName(Image), ImageBytes(*Path)});
  }
  bool StartsOs = false;
  for (const BootPlan& Plan : Plans) StartsOs = StartsOs || Plan.Os.has_value();
  if (StartsOs) {
    Files.push_back({KernelFileName, ImageBytes(Images.Os.Kernel)});
    Files.push_back({InitramfsFileName, ImageBytes(Images.Os.Initramfs)});
    Files.push_back({PageReserverFileName, ImageBytes(Images.Os.PageReserver)});
  }
  for (size_t Boot = 0; Boot < Plans.size(); Boot++) {
    for (size_t Seed = 0; Seed < Plans[Boot].Seeds.size(); Seed++) {
      const SeededVariable& Variable = Plans[Boot].Seeds[Seed];
      if (!IsPlainName(Variable.Name) || Variable.Data.empty()) {
        throw std::runtime_error("cannot seed " + QuotedVariableName(std::u16string(Variable.Name.begin(), Variable.Name.end())) +
                                 ": the name must be letters, digits and _, the data at least 1 byte");
      }
      Files.push_back({SeedFileName(Boot, Seed), Plans[Boot].Seeds[Seed].Data});
    }
  }
  MakeEspDisk(Disk, Files);

  std::vector<BootRecord> Records;
  for (size_t Boot = 0; Boot < Plans.size(); Boot++) {
    auto Start = std::chrono::steady_clock::now();
    BootRecord Record;
    UbootSession Session(Disk, Timeout);
    // Without a scan U-Boot finds no EFI system partition and keeps variables in memory.
    Session.Run("virtio scan");
    for (size_t Seed = 0; Seed < Plans[Boot].Seeds.size(); Seed++) {
      const SeededVariable& Variable = Plans[Boot].Seeds[Seed];
      Session.Load(SeedFileName(Boot, Seed));
      std::string Output = Session.Run("setenv -e -nv -bs -rt -guid " + GuidText(Variable.Guid) +
                                       " -i $loadaddr:$filesize " + Variable.Name + "; echo seeded $?");
      if (Output.find("seeded 0") == std::string::npos) Refused(Session, "U-Boot refused to seed " + Variable.Name);
    }
    for (BootImage Image : Plans[Boot].Images) {
      Session.Load(BootImageFileName(Image));
      Record.Runs.push_back(
          ImageRunOfBootefi(Image, Session.Run(std::string("bootefi $loadaddr:$filesize; ") + BootefiResultCommand)));
    }
    if (Plans[Boot].Os) {
      Record.Os = StartOs(Session, *Plans[Boot].Os);
    } else {
      Session.Reset();
    }
    Record.Console = Session.Console();
    Record.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Records.push_back(std::move(Record));
  }
  return Records;
}
