// runfirmware: boots regulatory.efi on U-Boot under QEMU and prints what the firmware
// holds afterwards, as the probe read it back.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/file_bytes.h"
#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/json_output.h"
#include "host/common/message_text.h"
#include "host/common/standard_output.h"
#include "host/common/status_text.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/os_report.h"
#include "host/uboot/os_start.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"
#include "regulatory/settings.h"
#include "tools/tables/tool_tables.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitDriverFailed = 1;  // the driver returned an error status, or an image did not start
constexpr int ExitBadInput = 2;      // bad arguments or an unreadable --setup file
constexpr int ExitNoFirmware = 3;    // QEMU or U-Boot missing, or the boot did not complete

// As regpublish: a "Setup" larger than this is not a platform's settings.
constexpr size_t MaximumSetupFile = 1 << 20;
constexpr std::chrono::milliseconds ConsoleTimeout{30000};

struct Options {
  std::filesystem::path Images;
  std::optional<std::string> SetupFile;
  bool LockProvider = true;
  bool Console = false;
  bool Os = false;
  bool Json = false;
};

// Returns the exit code so that a caller can report and leave in one statement. The message may
// quote arguments, so control characters are escaped before they reach the terminal.
int BadInput(const std::string& Message) {
  std::fprintf(stderr, "runfirmware: %s\n", EscapeControlCharacters(Message).c_str());
  return ExitBadInput;
}

std::string VendorName(const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return "Wi-Fi";
  if (SameGuid(Guid, BluetoothVendorGuid)) return "Bluetooth";
  return GuidText(Guid);
}

bool ReadOptions(const CommandLine& Line, Options* Parsed, std::string* Error) {
  for (const GivenOption& Given : Line.Options) {
    const std::string Name = Given.Option->Long;
    if (Given.Option->Value != nullptr && Given.Value.empty()) {
      *Error = UsageMessage("option \"--" + Name + "\" needs a value");
      return false;
    }
    if (Name == "images") {
      Parsed->Images = Given.Value;
    } else if (Name == "setup") {
      if (Parsed->SetupFile) {
        *Error = UsageMessage("option \"--setup\" is given twice");
        return false;
      }
      Parsed->SetupFile = Given.Value;
    } else if (Name == "no-lock-protocol") {
      Parsed->LockProvider = false;
    } else if (Name == "os") {
      Parsed->Os = true;
    } else if (Name == "console") {
      Parsed->Console = true;
    } else if (Name == "json") {
      Parsed->Json = true;
    }
  }
  if (!Line.Has("images")) {
    *Error = UsageMessage("--images DIR is needed (scripts/run-firmware gives it)");
    return false;
  }
  return true;
}

// What the driver makes of the "Setup" stored before it ran, in regpublish's words: it
// reads 3382 bytes; a shorter one is read with the rest as 0, a longer one makes its
// read fail (Buffer Too Small) and the built-in defaults are published.
std::string SetupLine(std::optional<size_t> Stored) {
  if (!Stored) return "Setup: not stored: built-in defaults published";
  const std::string Driver = std::to_string(PlatformSetupSize);
  std::string Line = "Setup: " + std::to_string(*Stored) + " bytes stored with setenv -e before the driver ran";
  if (*Stored > PlatformSetupSize) {
    Line += ", longer than the " + Driver + " the driver reads (Buffer Too Small): built-in defaults published";
  } else if (*Stored < PlatformSetupSize) {
    Line += ", fewer than the " + Driver + " the driver reads: the bytes beyond them read as 0";
  }
  return Line;
}

// The console with every control character but the line break as \xNN text.
std::string EscapedConsole(const std::string& Console) {
  std::string Shown;
  for (size_t Start = 0; Start <= Console.size();) {
    size_t End = std::min(Console.find('\n', Start), Console.size());
    Shown += EscapeControlCharacters(std::string_view(Console).substr(Start, End - Start));
    if (End < Console.size()) Shown += '\n';
    Start = End + 1;
  }
  return Shown;
}

// The lock provider's log in counts: SetVariable calls passed on, lock requests, rewrites refused.
struct LockCounts {
  size_t Writes = 0;
  size_t Locks = 0;
  size_t Refused = 0;
};

LockCounts CountLockEvents(const ProbeReport& Probe) {
  LockCounts Counts;
  for (const ProbedEvent& Event : Probe.Events) {
    Counts.Writes += Event.Kind == "SetVariable";
    Counts.Locks += Event.Kind == "RequestToLock";
    Counts.Refused += Event.Kind == "Refused";
  }
  return Counts;
}

void PrintReport(const ProbeReport& Probe) {
  std::printf("%-5s %-9s %-11s %-10s %4s  %-15s %s\n", "Name", "Vendor", "GetVariable", "Attributes", "Size",
              "Rewrite", "Data");
  for (const ProbedVariable& Variable : Probe.Variables) {
    bool Read = !EFI_ERROR(Variable.GetStatus);
    std::string Data = Read ? (Variable.Data.empty() ? "(empty)" : HexOfBytes(Variable.Data)) : "-";
    std::string Rewrite = Variable.RewriteStatus ? PrintedStatus(*Variable.RewriteStatus) : "-";
    std::printf("%-5s %-9s %-11s %-10s %4s  %-15s %s\n", Variable.Name.c_str(), VendorName(Variable.Guid).c_str(),
                PrintedStatus(Variable.GetStatus).c_str(), Read ? HexNumber(Variable.Attributes).c_str() : "-",
                Read ? std::to_string(Variable.Data.size()).c_str() : "-", Rewrite.c_str(), Data.c_str());
  }
  std::printf("Marker protocol: on %llu handle%s\n", static_cast<unsigned long long>(Probe.MarkerHandles),
              Probe.MarkerHandles == 1 ? "" : "s");
  if (Probe.LogPresent) {
    const LockCounts Counts = CountLockEvents(Probe);
    std::printf("Lock provider: %zu SetVariable calls passed on, %zu lock requests, %zu rewrites refused\n",
                Counts.Writes, Counts.Locks, Counts.Refused);
  } else {
    std::printf("Lock provider: not loaded\n");
  }
}

// The eleven as Linux read them, each beside the probe's read during boot. Returns
// false when any differs (or Linux lacks one the probe read).
bool PrintOsReport(const ProbeReport& Probe, const OsReport& Linux, double Seconds) {
  std::printf("Linux (efivarfs, after ExitBootServices), %.2f s from the kernel's start to power-off:\n", Seconds);
  std::printf("%-5s %-9s %-10s %4s  %-13s %s\n", "Name", "Vendor", "Attributes", "Size", "Probe", "Data");
  bool Same = true;
  for (const ProbedVariable& Read : Probe.Variables) {
    const OsVariable* Seen = FindOsVariable(Linux, Read.Name, Read.Guid);
    const bool Agrees = OsViewAgreesWithProbe(Read, Seen);
    const std::string Agreement = !Agrees ? "DIFFERS" : Seen == nullptr ? "same (none)" : "same";
    Same = Same && Agrees;
    std::printf("%-5s %-9s %-10s %4s  %-13s %s\n", Read.Name.c_str(), VendorName(Read.Guid).c_str(),
                Seen ? HexNumber(Seen->Attributes).c_str() : "-",
                Seen ? std::to_string(Seen->Data.size()).c_str() : "-", Agreement.c_str(),
                Seen ? (Seen->Data.empty() ? "(empty)" : HexOfBytes(Seen->Data).c_str()) : "not in efivarfs");
  }
  if (Linux.Write) {
    std::printf("Write from Linux to %s: %s%s\n", EscapeControlCharacters(Linux.Write->Target).c_str(),
                Linux.Write->Refused ? "refused: " : "accepted",
                EscapeControlCharacters(Linux.Write->Error).c_str());
  }
  if (!Same) std::printf("Linux showed other bytes than the probe read during boot\n");
  return Same;
}

// --json with --os: the eleven as Linux read them, each beside the probe's read during
// boot, and what became of the write from Linux. *Same is false when any differs.
JsonValue OsJson(const ProbeReport& Probe, const OsReport& Linux, double Seconds, bool* Same) {
  JsonValue Report;
  Report["seconds"] = Seconds;
  JsonValue Variables = JsonValue::array();
  *Same = true;
  for (const ProbedVariable& Read : Probe.Variables) {
    const OsVariable* Seen = FindOsVariable(Linux, Read.Name, Read.Guid);
    const bool Agrees = OsViewAgreesWithProbe(Read, Seen);
    *Same = *Same && Agrees;
    JsonValue Object;
    Object["name"] = Read.Name;
    Object["vendor"] = VendorName(Read.Guid);
    Object["guid"] = GuidText(Read.Guid);
    Object["attributes"] = Seen ? JsonValue(Seen->Attributes) : JsonValue(nullptr);
    Object["size"] = Seen ? JsonValue(Seen->Data.size()) : JsonValue(nullptr);
    Object["data"] = Seen ? JsonValue(HexOfBytes(Seen->Data)) : JsonValue(nullptr);
    Object["sameAsProbe"] = Agrees;
    Variables.push_back(std::move(Object));
  }
  Report["variables"] = std::move(Variables);
  Report["write"] = Linux.Write ? JsonValue{{"target", Linux.Write->Target}, {"refused", Linux.Write->Refused},
                                            {"error", Linux.Write->Error}}
                                : JsonValue(nullptr);
  return Report;
}

// --json: what the text report says, as one object. A variable's attributes and size are
// null when GetVariable failed, its rewrite status null when the probe did not try one.
JsonValue ProbeJson(const ProbeReport& Probe) {
  JsonValue Report;
  JsonValue Variables = JsonValue::array();
  for (const ProbedVariable& Variable : Probe.Variables) {
    const bool Read = !EFI_ERROR(Variable.GetStatus);
    JsonValue Object;
    Object["name"] = Variable.Name;
    Object["vendor"] = VendorName(Variable.Guid);
    Object["guid"] = GuidText(Variable.Guid);
    Object["getStatus"] = StatusJson(Variable.GetStatus);
    Object["attributes"] = Read ? JsonValue(Variable.Attributes) : JsonValue(nullptr);
    Object["size"] = Read ? JsonValue(Variable.Data.size()) : JsonValue(nullptr);
    Object["data"] = Read ? JsonValue(HexOfBytes(Variable.Data)) : JsonValue(nullptr);
    Object["rewriteStatus"] = Variable.RewriteStatus ? StatusJson(*Variable.RewriteStatus) : JsonValue(nullptr);
    Variables.push_back(std::move(Object));
  }
  Report["variables"] = std::move(Variables);
  Report["markerHandles"] = Probe.MarkerHandles;
  if (Probe.LogPresent) {
    const LockCounts Counts = CountLockEvents(Probe);
    Report["lockProvider"] = {{"setVariableCalls", Counts.Writes}, {"lockRequests", Counts.Locks},
                              {"rewritesRefused", Counts.Refused}};
  } else {
    Report["lockProvider"] = nullptr;
  }
  return Report;
}

}  // namespace

int main(int Count, char** Values) {
  CommandLine Line;
  if (std::optional<int> Answered = StartCommandLine(RunfirmwareTool, Count, Values, &Line)) {
    return FinishStandardOutput("runfirmware", *Answered);
  }
  Options Parsed;
  std::string Error;
  if (!ReadOptions(Line, &Parsed, &Error)) {
    return ReportUsageError(RunfirmwareTool, Error);
  }
  std::vector<SeededVariable> Seeds;
  if (Parsed.SetupFile) {
    std::vector<UINT8> Bytes;
    if (!ReadBoundedFile(*Parsed.SetupFile, MaximumSetupFile, &Bytes, &Error)) {
      return BadInput("setup file \"" + *Parsed.SetupFile + "\": " + Error);
    }
    if (Bytes.empty()) {
      return BadInput("setup file \"" + *Parsed.SetupFile + "\": empty; U-Boot stores no empty variable");
    }
    if (Bytes.size() > UbootLargestSetup) {
      return BadInput("setup file \"" + *Parsed.SetupFile + "\": " + std::to_string(Bytes.size()) +
                      " bytes, more than U-Boot's limit of " + std::to_string(UbootLargestSetup) +
                      " bytes for \"Setup\" (its variable store holds 16 KiB in all)");
    }
    Seeds.push_back({"Setup", PlatformSetupGuid, std::vector<uint8_t>(Bytes.begin(), Bytes.end())});
  }
  // The images come from --images, read before the boot so that a missing one is bad
  // input; the lock provider only when it runs.
  std::error_code Status;
  const std::filesystem::file_status Folder = std::filesystem::status(Parsed.Images, Status);
  if (Folder.type() == std::filesystem::file_type::not_found) {
    return BadInput("--images folder \"" + Parsed.Images.string() + "\": " + std::strerror(ENOENT));
  }
  if (Status) return BadInput("--images folder \"" + Parsed.Images.string() + "\": " + Status.message());
  if (!std::filesystem::is_directory(Folder)) {
    return BadInput("--images folder \"" + Parsed.Images.string() + "\": not a folder");
  }
  std::string Missing = MissingFirmwareTools();
  if (!Missing.empty()) {
    std::fprintf(stderr, "runfirmware: %s\n", EscapeControlCharacters(Missing).c_str());
    return ExitNoFirmware;
  }

  std::vector<BootImage> Images;
  if (Parsed.LockProvider) Images.push_back(BootImage::LockProvider);
  Images.push_back(BootImage::Driver);
  Images.push_back(BootImage::Probe);
  FirmwareImages Files = {Parsed.Images / BootImageFileName(BootImage::Driver),
                          Parsed.Images / BootImageFileName(BootImage::LockProvider),
                          Parsed.Images / BootImageFileName(BootImage::Probe)};
  for (BootImage Image : Images) {
    std::filesystem::path Path = Parsed.Images / BootImageFileName(Image);
    std::vector<UINT8> Bytes;
    if (!ReadBoundedFile(Path.string(), UbootLargestImage, &Bytes, &Error)) {
      return BadInput("image \"" + Path.string() + "\": " + Error);
    }
  }
  std::optional<OsStart> Os;
  if (Parsed.Os) {
    Files.Os = {Parsed.Images / "os_stage" / "kernel" / "current" / KernelFileName,
                Parsed.Images / "os_stage" / InitramfsFileName, Parsed.Images / PageReserverFileName};
    // Read before the boot as the images are: a missing file is named with what makes
    // it; one whose status cannot be learned (a link loop) or that is no regular file is
    // bad input with the reason, never an abort or a failed boot.
    for (const std::filesystem::path& File : {Files.Os.Kernel, Files.Os.Initramfs, Files.Os.PageReserver}) {
      const std::filesystem::file_status Found = std::filesystem::status(File, Status);
      if (Found.type() == std::filesystem::file_type::not_found) {
        return BadInput("--os: " + File.string() +
                        " not found; cmake --build --preset default --target os_stage makes the OS stage's files");
      }
      if (Status) return BadInput("--os: " + File.string() + ": " + Status.message());
      std::vector<UINT8> Bytes;
      if (!ReadBoundedFile(File.string(), UbootLargestImage, &Bytes, &Error)) {
        return BadInput("--os: " + File.string() + ": " + Error);
      }
    }
    Os = OsStart{"SPLC-" + GuidText(WirelessVendorGuid)};
  }

  // A fresh private directory (mkdtemp), never a predictable name another user could plant.
  std::filesystem::path Temporary = std::filesystem::temp_directory_path(Status);
  std::string Template = (Temporary / "runfirmware-XXXXXX").string();
  if (Status || mkdtemp(Template.data()) == nullptr) {
    const char* Variable = std::getenv("TMPDIR");
    std::string Where = Variable != nullptr ? "in TMPDIR \"" + std::string(Variable) + "\"" : "in \"" + Temporary.string() + "\"";
    std::string Reason = Status ? Status.message() : std::strerror(errno);
    std::fprintf(stderr, "runfirmware: cannot create a temporary directory for the disk image %s: %s\n",
                 EscapeControlCharacters(Where).c_str(), EscapeControlCharacters(Reason).c_str());
    return ExitNoFirmware;
  }
  std::filesystem::path Scratch = Template;
  int Exit = ExitNoFirmware;
  try {
    std::vector<BootRecord> Boots = BootOnUboot(Files, Scratch / "disk.img", {{Seeds, Images, Os}}, ConsoleTimeout);
    const BootRecord& Boot = Boots.back();
    // The run fails when U-Boot did not start an image or the driver returned an error;
    // the probe's report is there only when U-Boot started the probe.
    bool Failed = false;
    bool ProbeStarted = false;
    for (const ImageRun& Run : Boot.Runs) {
      Failed = Failed || !Run.Started || (Run.Image == BootImage::Driver && EFI_ERROR(Run.Status));
      ProbeStarted = ProbeStarted || (Run.Image == BootImage::Probe && Run.Started);
    }
    const std::string Setup =
        SetupLine(Parsed.SetupFile ? std::optional<size_t>(Seeds[0].Data.size()) : std::nullopt);
    if (Parsed.Json) {
      JsonValue Report;
      Report["setupBytes"] = Parsed.SetupFile ? JsonValue(Seeds[0].Data.size()) : JsonValue(nullptr);
      Report["setupLine"] = Setup;
      JsonValue Runs = JsonValue::array();
      for (const ImageRun& Run : Boot.Runs) {
        JsonValue Object;
        Object["image"] = BootImageFileName(Run.Image);
        Object["started"] = Run.Started;
        Object["status"] = Run.Started ? StatusJson(Run.Status) : JsonValue(nullptr);
        Object["ubootLine"] = Run.Started ? JsonValue(nullptr) : JsonValue(Run.LoadFailure);
        Runs.push_back(std::move(Object));
      }
      Report["images"] = std::move(Runs);
      const ProbeReport Probe = ProbeStarted ? ParseProbeReport(Boot.Console) : ProbeReport{};
      Report["report"] = ProbeStarted ? ProbeJson(Probe) : JsonValue(nullptr);
      if (ProbeStarted && Boot.Os) {
        bool Same = true;
        Report["linux"] = OsJson(Probe, ParseOsReport(Boot.Os->Console), Boot.Os->Seconds, &Same);
        Failed = Failed || !Same;
      }
      Report["seconds"] = Boot.Seconds;
      if (Parsed.Console) Report["console"] = Boot.Console;
      std::fputs(JsonText(Report).c_str(), stdout);
      // The report is checked before the disk is removed: the removal would overwrite
      // the reason a failed write left in errno.
      Exit = FinishStandardOutput("runfirmware", Failed ? ExitDriverFailed : ExitSuccess);
      std::error_code Ignored;
      std::filesystem::remove_all(Scratch, Ignored);
      return Exit;
    }
    // U-Boot's console carries terminal control sequences (ESC[6n, a cursor-position
    // query the terminal would answer into the shell): each is shown as escaped text.
    if (Parsed.Console) std::printf("%s\n", EscapedConsole(Boot.Console).c_str());
    std::printf("%s\n", Setup.c_str());
    for (const ImageRun& Run : Boot.Runs) {
      if (!Run.Started) {
        // U-Boot did not start the image: its own lines say why.
        std::printf("%s: not started; U-Boot: %s\n", BootImageFileName(Run.Image),
                    EscapeControlCharacters(Run.LoadFailure).c_str());
        continue;
      }
      // U-Boot prints an error status without its top bit: "## Application failed, r = 14".
      std::string Printed =
          EFI_ERROR(Run.Status) ? " (U-Boot: r = " + std::to_string(Run.Status & ~EFI_ERROR_BIT) + ")" : "";
      std::printf("%s: %s%s\n", BootImageFileName(Run.Image), StatusNumberAndText(Run.Status).c_str(), Printed.c_str());
    }
    if (ProbeStarted) {
      ProbeReport Probe = ParseProbeReport(Boot.Console);
      PrintReport(Probe);
      if (Boot.Os && !PrintOsReport(Probe, ParseOsReport(Boot.Os->Console), Boot.Os->Seconds)) Failed = true;
    } else {
      std::printf("No report: probe.efi did not run\n");
    }
    std::printf("Boot: %.2f s on U-Boot under QEMU\n", Boot.Seconds);
    Exit = Failed ? ExitDriverFailed : ExitSuccess;
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "runfirmware: %s\n", EscapeControlCharacters(Failure.what()).c_str());
  }
  Exit = FinishStandardOutput("runfirmware", Exit);
  std::error_code Ignored;
  std::filesystem::remove_all(Scratch, Ignored);
  return Exit;
}
