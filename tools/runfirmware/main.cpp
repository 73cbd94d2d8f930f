// runfirmware: boots regulatory.efi on U-Boot under QEMU and prints what the firmware
// holds afterwards, as the probe read it back.
#include <stdlib.h>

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
#include "host/common/message_text.h"
#include "host/common/standard_output.h"
#include "host/common/status_text.h"
#include "host/uboot/esp_disk.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "platform/guids.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitDriverFailed = 1;  // the driver returned an error status, or an image did not start
constexpr int ExitBadInput = 2;      // bad arguments or an unreadable --setup file
constexpr int ExitNoFirmware = 3;    // QEMU or U-Boot missing, or the boot did not complete

// As regpublish: a "Setup" larger than this is not a platform's settings.
constexpr size_t MaximumSetupFile = 1 << 20;
constexpr std::chrono::milliseconds ConsoleTimeout{30000};

const char* const UsageText =
    "usage: runfirmware --images DIR [--setup FILE] [--no-lock-protocol] [--console]\n"
    "\n"
    "Boots U-Boot (u-boot-qemu's u-boot.rom) in qemu-system-x86_64 on a fresh disk with\n"
    "one EFI system partition holding DIR's regulatory.efi, lock_provider.efi and\n"
    "probe.efi; stores FILE's bytes as \"Setup\" with U-Boot's setenv -e; runs the lock\n"
    "provider (unless --no-lock-protocol), the driver and the probe with bootefi; and\n"
    "prints the driver's status and the eleven publications as the probe read them.\n"
    "  --console  also prints U-Boot's whole console\n"
    "\n"
    "Exit status: 0 the driver returned success, 1 it returned an error or U-Boot did\n"
    "not start one of the images (\"not started\", with U-Boot's line), 2 bad input,\n"
    "3 the firmware could not be run (QEMU or U-Boot missing, a time-out).\n";

struct Options {
  std::filesystem::path Images;
  std::optional<std::string> SetupFile;
  bool LockProvider = true;
  bool Console = false;
};

int BadInput(const std::string& Message) {
  std::fprintf(stderr, "runfirmware: %s\n", EscapeControlCharacters(Message).c_str());
  return ExitBadInput;
}

std::string VendorName(const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return "Wi-Fi";
  if (SameGuid(Guid, BluetoothVendorGuid)) return "Bluetooth";
  return GuidText(Guid);
}

bool ParseArguments(int Count, char** Values, Options* Parsed, std::string* Error) {
  bool ImagesGiven = false;
  for (int Index = 1; Index < Count; Index++) {
    std::string Argument = Values[Index];
    auto Value = [&](std::string* Into) {
      if (Index + 1 >= Count) {
        *Error = Argument + " needs a value";
        return false;
      }
      *Into = Values[++Index];
      return true;
    };
    std::string Text;
    if (Argument == "--images") {
      if (!Value(&Text)) return false;
      Parsed->Images = Text;
      ImagesGiven = true;
    } else if (Argument == "--setup") {
      if (Parsed->SetupFile) {
        *Error = "--setup is given twice";
        return false;
      }
      if (!Value(&Text)) return false;
      Parsed->SetupFile = Text;
    } else if (Argument == "--no-lock-protocol") {
      Parsed->LockProvider = false;
    } else if (Argument == "--console") {
      Parsed->Console = true;
    } else {
      *Error = "unknown argument \"" + Argument + "\"";
      return false;
    }
  }
  if (!ImagesGiven) {
    *Error = "--images DIR is needed (scripts/run-firmware gives it)";
    return false;
  }
  return true;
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
    size_t Writes = 0;
    size_t Locks = 0;
    size_t Refused = 0;
    for (const ProbedEvent& Event : Probe.Events) {
      Writes += Event.Kind == "SetVariable";
      Locks += Event.Kind == "RequestToLock";
      Refused += Event.Kind == "Refused";
    }
    std::printf("Lock provider: %zu SetVariable calls passed on, %zu lock requests, %zu rewrites refused\n", Writes,
                Locks, Refused);
  } else {
    std::printf("Lock provider: not loaded\n");
  }
}

}  // namespace

int main(int Count, char** Values) {
  if (Count == 2 && (std::string(Values[1]) == "--help" || std::string(Values[1]) == "-h")) {
    std::fputs(UsageText, stdout);
    return FinishStandardOutput("runfirmware", ExitSuccess);
  }
  Options Parsed;
  std::string Error;
  if (!ParseArguments(Count, Values, &Parsed, &Error)) {
    BadInput(Error);
    std::fprintf(stderr, "Try 'runfirmware --help'.\n");
    return ExitBadInput;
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
    Seeds.push_back({"Setup", PlatformSetupGuid, std::vector<uint8_t>(Bytes.begin(), Bytes.end())});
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

  // A fresh private directory (mkdtemp), never a predictable name another user could plant.
  std::string Template = (std::filesystem::temp_directory_path() / "runfirmware-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    std::fprintf(stderr, "runfirmware: cannot create a temporary directory for the disk image\n");
    return ExitNoFirmware;
  }
  std::filesystem::path Scratch = Template;
  int Exit = ExitNoFirmware;
  try {
    std::vector<BootRecord> Boots = BootOnUboot(Files, Scratch / "disk.img", {{Seeds, Images}}, ConsoleTimeout);
    const BootRecord& Boot = Boots.back();
    if (Parsed.Console) std::printf("%s\n", Boot.Console.c_str());
    if (Parsed.SetupFile) {
      std::printf("Setup: %zu bytes stored with setenv -e before the driver ran\n", Seeds[0].Data.size());
    } else {
      std::printf("Setup: not stored\n");
    }
    bool Failed = false;
    bool ProbeStarted = false;
    for (const ImageRun& Run : Boot.Runs) {
      if (!Run.Started) {
        // U-Boot did not start the image: its own lines say why.
        std::printf("%s: not started; U-Boot: %s\n", BootImageFileName(Run.Image),
                    EscapeControlCharacters(Run.LoadFailure).c_str());
        Failed = true;
        continue;
      }
      // U-Boot prints an error status without its top bit: "## Application failed, r = 14".
      std::string Printed =
          EFI_ERROR(Run.Status) ? " (U-Boot: r = " + std::to_string(Run.Status & ~EFI_ERROR_BIT) + ")" : "";
      std::printf("%s: %s%s\n", BootImageFileName(Run.Image), StatusNumberAndText(Run.Status).c_str(), Printed.c_str());
      if (Run.Image == BootImage::Driver) Failed = Failed || EFI_ERROR(Run.Status);
      if (Run.Image == BootImage::Probe) ProbeStarted = true;
    }
    if (ProbeStarted) {
      PrintReport(ParseProbeReport(Boot.Console));
    } else {
      std::printf("No report: probe.efi did not run\n");
    }
    std::printf("Boot: %.2f s on U-Boot under QEMU\n", Boot.Seconds);
    Exit = Failed ? ExitDriverFailed : ExitSuccess;
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "runfirmware: %s\n", EscapeControlCharacters(Failure.what()).c_str());
  }
  std::error_code Ignored;
  std::filesystem::remove_all(Scratch, Ignored);
  return FinishStandardOutput("runfirmware", Exit);
}
