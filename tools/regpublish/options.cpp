// Parsing regpublish's command line, status names included.
#include "tools/regpublish/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/print.h"

namespace {

// The UEFI constant name of each status the print engine has a text for, entry by entry
// as StatusTextTable holds them; the reserved errors 29 and 30 have none.
constexpr const char* StatusConstantNames[] = {
    "EFI_SUCCESS",
    // The warnings 1 to 5.
    "EFI_WARN_UNKNOWN_GLYPH",
    "EFI_WARN_DELETE_FAILURE",
    "EFI_WARN_WRITE_FAILURE",
    "EFI_WARN_BUFFER_TOO_SMALL",
    "EFI_WARN_STALE_DATA",
    // The errors 1 to 33.
    "EFI_LOAD_ERROR",
    "EFI_INVALID_PARAMETER",
    "EFI_UNSUPPORTED",
    "EFI_BAD_BUFFER_SIZE",
    "EFI_BUFFER_TOO_SMALL",
    "EFI_NOT_READY",
    "EFI_DEVICE_ERROR",
    "EFI_WRITE_PROTECTED",
    "EFI_OUT_OF_RESOURCES",
    "EFI_VOLUME_CORRUPTED",
    "EFI_VOLUME_FULL",
    "EFI_NO_MEDIA",
    "EFI_MEDIA_CHANGED",
    "EFI_NOT_FOUND",
    "EFI_ACCESS_DENIED",
    "EFI_NO_RESPONSE",
    "EFI_NO_MAPPING",
    "EFI_TIMEOUT",
    "EFI_NOT_STARTED",
    "EFI_ALREADY_STARTED",
    "EFI_ABORTED",
    "EFI_ICMP_ERROR",
    "EFI_TFTP_ERROR",
    "EFI_PROTOCOL_ERROR",
    "EFI_INCOMPATIBLE_VERSION",
    "EFI_SECURITY_VIOLATION",
    "EFI_CRC_ERROR",
    "EFI_END_OF_MEDIA",
    nullptr,  // 29, reserved
    nullptr,  // 30, reserved
    "EFI_END_OF_FILE",
    "EFI_INVALID_LANGUAGE",
    "EFI_COMPROMISED_DATA",
};
static_assert(sizeof(StatusConstantNames) / sizeof(StatusConstantNames[0]) == StatusTextCount,
              "one constant name for each status text");

// Upper-case letters and digits only, so that a near miss in case, blanks or underscores
// ("efi_not_found", "Not Found", "E_F_I_NOT_FOUND") meets the name it misses.
std::string Folded(std::string_view Text) {
  std::string Folded;
  for (char Character : Text) {
    if (std::isalnum(static_cast<unsigned char>(Character))) {
      Folded += static_cast<char>(std::toupper(static_cast<unsigned char>(Character)));
    }
  }
  return Folded;
}

size_t EditDistance(const std::string& First, const std::string& Second) {
  std::vector<size_t> Row(Second.size() + 1);
  for (size_t Column = 0; Column < Row.size(); Column++) Row[Column] = Column;
  for (size_t Line = 1; Line <= First.size(); Line++) {
    size_t Diagonal = Row[0];
    Row[0] = Line;
    for (size_t Column = 1; Column <= Second.size(); Column++) {
      size_t Above = Row[Column];
      Row[Column] = std::min({Row[Column] + 1, Row[Column - 1] + 1,
                              Diagonal + (First[Line - 1] == Second[Column - 1] ? 0 : 1)});
      Diagonal = Above;
    }
  }
  return Row.back();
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
  const std::string_view StatusPart = std::string_view(Value).substr(Second + 1);
  std::optional<EFI_STATUS> Status = ParseStatus(StatusPart);
  if (!Status) {
    const std::string Nearest = NearestStatusName(StatusPart);
    *Error = "bad --fail value \"" + Value + "\": STATUS must be a number or a status name such as EFI_NOT_FOUND" +
             (Nearest.empty() ? "" : " (did you mean " + Nearest + "?)");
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
  for (UINTN Entry = 0; Entry < StatusTextCount; Entry++) {
    const char* Name = StatusConstantNames[Entry];
    if (Name != nullptr && (Text == Name || Text == StatusTextTable[Entry])) {
      return StatusOfTextEntry(Entry);
    }
  }
  return std::nullopt;
}

std::string NearestStatusName(std::string_view Text) {
  const std::string Wanted = Folded(Text);
  if (Wanted.empty()) {
    return "";
  }
  const char* Nearest = nullptr;
  size_t NearestDistance = 3;  // at most two letters added, dropped or changed
  for (UINTN Entry = 0; Entry < StatusTextCount; Entry++) {
    if (StatusConstantNames[Entry] == nullptr) {
      continue;
    }
    const std::string Name = Folded(StatusConstantNames[Entry]);
    const std::string FoldedText = Folded(StatusTextTable[Entry]);
    if (Wanted == Name || Wanted == "EFI" + FoldedText || Wanted == FoldedText || Wanted == Name.substr(3)) {
      return StatusConstantNames[Entry];
    }
    const size_t Distance = EditDistance(Wanted, Name);
    if (Distance < NearestDistance) {
      Nearest = StatusConstantNames[Entry];
      NearestDistance = Distance;
    }
  }
  return Nearest != nullptr ? Nearest : "";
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
         "       regpublish decode FILE...\n"
         "       regpublish check --store DIR\n"
         "       regpublish make-setup FIELD=VALUE... [--from FILE] [--efivarfs] -o FILE\n"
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
         "decode FILE...      print each field of published variables and of \"Setup\":\n"
         "                    efivarfs files, store folders or U-Boot's ubootefi.var\n"
         "check --store DIR   compare the eleven publications in DIR (a store, a copy of\n"
         "                    /sys/firmware/efi/efivars, or U-Boot's ubootefi.var) with\n"
         "                    what the driver\n"
         "                    publishes from DIR's \"Setup\"; exit 0 only when all agree,\n"
         "                    1 when any differs, naming its first differing byte\n"
         "make-setup FIELD=VALUE... -o FILE\n"
         "                    write a 3382-byte \"Setup\" with the record fields named as\n"
         "                    --explain names them (SplcSelector=7, WandData=32323232);\n"
         "                    every other byte 0, or from --from FILE; --efivarfs puts\n"
         "                    the attributes 07 00 00 00 first\n"
         "Exit status: 0 when the driver returned EFI_SUCCESS (and the store was saved),\n"
         "1 for any other status, a warning too, or a save that failed (the report says\n"
         "which publications were saved), 2 for bad arguments or unreadable input.\n";
}
