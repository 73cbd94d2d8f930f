// Starting Linux on U-Boot: the global data check, the page reserver, the kernel.
#include "host/uboot/os_start.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "host/common/hex_text.h"
#include "host/uboot/uboot_session.h"

namespace {

// U-Boot 2023.01's x86-64 build keeps its global data in the two pages from 0x10F000;
// the relocation address it holds lies at 0x10FFE8. Linux maps only runtime and
// boot-service memory during SetVirtualAddressMap, and U-Boot's runtime code reads this
// data there. The place is checked against bdinfo on every boot before it is reserved.
constexpr uint64_t GlobalDataAddress = 0x10F000;
constexpr uint64_t GlobalDataPageCount = 2;
constexpr uint64_t RelocationSlot = 0x10FFE8;

[[noreturn]] void Refused(const UbootSession& Session, const std::string& What) {
  throw std::runtime_error(What + "; the console's last lines:\n" + Session.ConsoleTail());
}

// The number of the hexadecimal digits at the start of Text, 1 to 16 of them, ended by
// the text's end or a blank.
bool HexNumberOfText(const std::string& Text, uint64_t* Value) {
  size_t Digits = 0;
  *Value = 0;
  for (; Digits < Text.size() && Text[Digits] != ' '; Digits++) {
    int Digit = ValueOfHexDigit(Text[Digits]);
    if (Digit < 0 || Digits == 16) return false;
    *Value = (*Value << 4) | static_cast<uint64_t>(Digit);
  }
  return Digits > 0;
}

// The value after "NAME = " on the line of Output that starts with Name.
std::optional<uint64_t> FieldValue(const std::string& Output, const std::string& Name) {
  for (size_t Start = 0; Start < Output.size();) {
    size_t End = Output.find('\n', Start);
    if (End == std::string::npos) End = Output.size();
    std::string Line = Output.substr(Start, End - Start);
    Start = End + 1;
    if (Line.rfind(Name, 0) != 0) continue;
    size_t Equals = Line.find("= 0x");
    if (Equals == std::string::npos) return std::nullopt;
    uint64_t Value = 0;
    if (!HexNumberOfText(Line.substr(Equals + 4), &Value)) return std::nullopt;
    return Value;
  }
  return std::nullopt;
}


// Only these reach U-Boot's command line inside the quotes of "setenv bootargs".
bool IsPlainCommandLine(const std::string& Text) {
  for (char Character : Text) {
    bool Plain = (Character >= 'A' && Character <= 'Z') || (Character >= 'a' && Character <= 'z') ||
                 (Character >= '0' && Character <= '9') || std::string(" =,._-\\").find(Character) != std::string::npos;
    if (!Plain) return false;
  }
  return true;
}

}  // namespace

std::string OsCommandLine(const OsStart& Start, bool WithInitrdOption) {
  std::string Line = OsBaseCommandLine;
  if (WithInitrdOption) Line += std::string(" initrd=\\") + InitramfsFileName;
  if (!Start.WriteTarget.empty()) Line += " os.write=" + Start.WriteTarget;
  return Line;
}

std::optional<GlobalDataPages> GlobalDataPagesOfConsole(const std::string& Bdinfo, const std::string& Dump,
                                                        std::string* Error) {
  std::optional<uint64_t> Relocation = FieldValue(Bdinfo, "relocaddr");
  if (!Relocation) {
    *Error = "bdinfo printed no relocaddr";
    return std::nullopt;
  }
  // "0010ffe8: 000000000ef50000                   ........"
  char Address[32];
  std::snprintf(Address, sizeof(Address), "%08llx: ", static_cast<unsigned long long>(RelocationSlot));
  size_t Found = Dump.find(Address);
  uint64_t Held = 0;
  if (Found == std::string::npos || !HexNumberOfText(Dump.substr(Found + std::strlen(Address), 16), &Held)) {
    *Error = "md.q printed no quadword at " + HexNumber(RelocationSlot);
    return std::nullopt;
  }
  if (Held != *Relocation) {
    *Error = "U-Boot's global data is not where the OS stage reserves it: bdinfo's relocaddr is " +
             HexNumber(*Relocation) + " but " + HexNumber(RelocationSlot) + " holds " + HexNumber(Held) +
             ", so the pages from " + HexNumber(GlobalDataAddress) +
             " are not its global data and Linux would fault in SetVirtualAddressMap";
    return std::nullopt;
  }
  return GlobalDataPages{GlobalDataAddress, GlobalDataPageCount};
}

GlobalDataPages FindGlobalDataPages(UbootSession& Session) {
  std::string Bdinfo = Session.Run("bdinfo");
  std::string Dump = Session.Run("md.q " + HexNumber(RelocationSlot) + " 1");
  std::string Error;
  std::optional<GlobalDataPages> Pages = GlobalDataPagesOfConsole(Bdinfo, Dump, &Error);
  if (!Pages) Refused(Session, Error);
  return *Pages;
}

OsRun StartOs(UbootSession& Session, const OsStart& Start) {
  if (!IsPlainCommandLine(Start.WriteTarget) || Start.WriteTarget.find(' ') != std::string::npos) {
    throw std::runtime_error("the OS stage's write target \"" + Start.WriteTarget +
                             "\" holds characters other than letters, digits and -_.,=");
  }
  GlobalDataPages Reserve = FindGlobalDataPages(Session);
  Session.Load(PageReserverFileName);
  // bootefi hands "bootargs" to the image as its load options.
  const std::string Range = HexNumber(Reserve.Address) + " " + HexNumber(Reserve.Pages);
  Session.Run("setenv bootargs " + Range);
  std::string Reserved = Session.Run("bootefi $loadaddr:$filesize");
  if (Reserved.find("RESERVE " + Range + " Success") == std::string::npos) {
    Refused(Session, "reserve_pages.efi did not reserve U-Boot's global data pages " + Range);
  }

  OsRun Run;
  auto Begin = std::chrono::steady_clock::now();
  if (Start.BootManager) {
    Session.Run("setenv bootargs");
    Run.Console = Session.RunUntilExit("bootefi bootmgr", Start.Timeout);
  } else {
    // Without ":$filesize" bootefi keeps the file's device path, through which the
    // kernel's EFI stub finds initrd=\initrd.gz on the same partition.
    Session.Load(KernelFileName, "$kernel_addr_r");
    Session.Run("setenv bootargs \"" + OsCommandLine(Start, true) + "\"");
    Run.Console = Session.RunUntilExit("bootefi $kernel_addr_r", Start.Timeout);
  }
  Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  return Run;
}
