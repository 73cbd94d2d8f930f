// Parsing regpublish's command line, status names included.
#include "tools/regpublish/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "tools/regpublish/report.h"

namespace {

// Lower-case letters and digits only, so "EFI_NOT_FOUND", "Not Found" and "notfound"
// meet. The constants say WARN where the texts say Warning.
std::string NormalizedStatusName(std::string_view Text) {
  std::string Normal;
  for (char Character : Text) {
    if (std::isalnum(static_cast<unsigned char>(Character))) {
      Normal += static_cast<char>(std::tolower(static_cast<unsigned char>(Character)));
    }
  }
  if (Normal.rfind("efi", 0) == 0 && Text.size() > 4 && (Text[3] == '_')) {
    Normal.erase(0, 3);
  }
  if (Normal.rfind("warn", 0) == 0 && Normal.rfind("warning", 0) != 0) {
    Normal.insert(4, "ing");
  }
  return Normal;
}

std::optional<UINT64> ParseNumber(std::string_view Text) {
  if (Text.empty() || Text[0] == '-' || Text[0] == '+' || std::isspace(static_cast<unsigned char>(Text[0]))) {
    return std::nullopt;
  }
  std::string Copy(Text);
  errno = 0;
  char* End = nullptr;
  unsigned long long Value = std::strtoull(Copy.c_str(), &End, Copy.rfind("0x", 0) == 0 || Copy.rfind("0X", 0) == 0 ? 16 : 10);
  if (errno != 0 || End == Copy.c_str() || *End != '\0') {
    return std::nullopt;
  }
  return Value;
}

bool ParseService(std::string_view Text, FirmwareFault* Fault) {
  auto SameLetters = [](std::string_view First, std::string_view Second) {
    if (First.size() != Second.size()) return false;
    for (size_t Index = 0; Index < First.size(); Index++) {
      if (std::tolower(static_cast<unsigned char>(First[Index])) != std::tolower(static_cast<unsigned char>(Second[Index])))
        return false;
    }
    return true;
  };
  if (SameLetters(Text, "any")) {
    Fault->Service = std::nullopt;
    return true;
  }
  for (FirmwareService Service : AllFirmwareServices) {
    if (SameLetters(Text, FirmwareServiceName(Service))) {
      Fault->Service = Service;
      return true;
    }
  }
  return false;
}

std::string ServiceList() {
  std::string List;
  for (FirmwareService Service : AllFirmwareServices) {
    List += std::string(FirmwareServiceName(Service)) + ", ";
  }
  return List + "any";
}

bool ParseFault(const std::string& Value, FirmwareFault* Fault, std::string* Error) {
  size_t First = Value.find(':');
  size_t Second = First == std::string::npos ? std::string::npos : Value.find(':', First + 1);
  if (Second == std::string::npos) {
    *Error = "bad --fail value \"" + Value + "\": expected SERVICE:N:STATUS, for example GetVariable:2:EFI_NOT_FOUND";
    return false;
  }
  if (!ParseService(std::string_view(Value).substr(0, First), Fault)) {
    *Error = "bad --fail value \"" + Value + "\": unknown service (one of " + ServiceList() + ")";
    return false;
  }
  std::optional<UINT64> Number = ParseNumber(std::string_view(Value).substr(First + 1, Second - First - 1));
  if (!Number || *Number == 0) {
    *Error = "bad --fail value \"" + Value + "\": N must be a call number from 1";
    return false;
  }
  Fault->CallNumber = static_cast<size_t>(*Number);
  std::optional<EFI_STATUS> Status = ParseStatus(std::string_view(Value).substr(Second + 1));
  if (!Status) {
    *Error = "bad --fail value \"" + Value + "\": STATUS must be a number or a status name such as EFI_NOT_FOUND";
    return false;
  }
  Fault->Status = *Status;
  return true;
}

}  // namespace

std::optional<EFI_STATUS> ParseStatus(std::string_view Text) {
  if (std::optional<UINT64> Number = ParseNumber(Text)) {
    return *Number;
  }
  std::string Wanted = NormalizedStatusName(Text);
  if (Wanted.empty()) {
    return std::nullopt;
  }
  // Every status the print engine has a text for: success, warnings 1 to 5, errors 1 to 33.
  std::vector<EFI_STATUS> Candidates;
  for (EFI_STATUS Code = 0; Code <= 5; Code++) Candidates.push_back(Code);
  for (EFI_STATUS Code = 1; Code <= 33; Code++) Candidates.push_back(EFI_ENCODE_ERROR(Code));
  for (EFI_STATUS Candidate : Candidates) {
    if (NormalizedStatusName(StatusText(Candidate)) == Wanted) {
      return Candidate;
    }
  }
  return std::nullopt;
}

bool ParseRegpublishOptions(const std::vector<std::string>& Arguments, RegpublishOptions* Options,
                            std::string* Error) {
  for (size_t Index = 0; Index < Arguments.size(); Index++) {
    const std::string& Argument = Arguments[Index];
    auto Value = [&](std::string* Into) {
      if (Index + 1 >= Arguments.size()) {
        *Error = Argument + " needs a value";
        return false;
      }
      *Into = Arguments[++Index];
      return true;
    };
    std::string Text;
    if (Argument == "--store") {
      if (!Value(&Text)) return false;
      if (Text.empty()) {
        *Error = "--store needs a directory";
        return false;
      }
      Options->StoreDirectory = Text;
    } else if (Argument == "--setup" || Argument == "--setup-efivarfs") {
      if (Options->SetupFile) {
        *Error = Argument + ": \"Setup\" is already given by " + (Options->SetupEfivarfs ? "--setup-efivarfs" : "--setup");
        return false;
      }
      if (!Value(&Text)) return false;
      Options->SetupFile = Text;
      Options->SetupEfivarfs = Argument == "--setup-efivarfs";
    } else if (Argument == "--image") {
      if (!Value(&Text)) return false;
      if (Text.empty()) {
        *Error = "--image needs a file";
        return false;
      }
      Options->ImageFile = Text;
    } else if (Argument == "--no-lock-protocol") {
      Options->LockProtocol = false;
    } else if (Argument == "--fail") {
      if (!Value(&Text)) return false;
      FirmwareFault Fault = FirmwareFault{}.MayGoUnfired();
      if (!ParseFault(Text, &Fault, Error)) return false;
      Options->Faults.push_back(Fault);
    } else if (Argument == "--json") {
      Options->Json = true;
    } else if (Argument == "--calls") {
      Options->Calls = true;
    } else if (Argument == "--explain") {
      Options->Explain = true;
    } else if (Argument == "--help" || Argument == "-h") {
      Options->Help = true;
    } else if (Argument == "--version") {
      Options->Version = true;
    } else {
      *Error = "unknown argument \"" + Argument + "\" (see --help)";
      return false;
    }
  }
  return true;
}

const char* RegpublishUsage() {
  return "usage: regpublish [--image FILE] [--store DIR] [--setup FILE | --setup-efivarfs FILE]\n"
         "                  [--no-lock-protocol] [--fail SERVICE:N:STATUS]... [--json] [--calls]\n"
         "                  [--explain] [--version]\n"
         "Runs the regulatory driver as one boot against the simulated firmware.\n"
         "  --image FILE        boot the PE32+ driver image FILE (a built regulatory.efi),\n"
         "                      checked, mapped and relocated by the loader, instead of\n"
         "                      the driver linked into this program\n"
         "  --store DIR         load variables from DIR (efivarfs layout: files Name-guid,\n"
         "                      4 bytes of attributes, then the data) and save them back\n"
         "                      after the boot; DIR is created when missing and locked\n"
         "                      from the load to the save, so runs on it take turns\n"
         "  --setup FILE        store FILE's bytes as the \"Setup\" variable before the boot\n"
         "  --setup-efivarfs FILE\n"
         "                      the same for a file copied from efivarfs: its first 4\n"
         "                      bytes are the variable's attributes, the rest its data\n"
         "  --no-lock-protocol  boot without the variable-lock protocol\n"
         "  --fail SERVICE:N:STATUS\n"
         "                      the Nth call of SERVICE (AllocatePool, FreePool,\n"
         "                      LocateProtocol, InstallMultipleProtocolInterfaces,\n"
         "                      GetVariable, SetVariable, RequestToLock, or any for the\n"
         "                      Nth call overall) returns STATUS, a number or a name such\n"
         "                      as EFI_NOT_FOUND\n"
         "  --json              machine-readable output\n"
         "  --calls             also list every firmware call of the boot, in order\n"
         "  --explain           for each publication, where each of its bytes came from:\n"
         "                      the record field, its Setup offset and width, the value,\n"
         "                      and the selectors' decisions\n"
         "  --version           print the version and exit\n"
         "Before the table a line says how the driver read \"Setup\".\n"
         "Exit status: 0 when the driver returned EFI_SUCCESS (and the store was saved),\n"
         "1 for any other status or a save that failed (the report says which\n"
         "publications were saved), 2 for bad arguments or unreadable input.\n";
}
