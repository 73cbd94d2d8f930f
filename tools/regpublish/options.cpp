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
// ParseStatus and NearestStatusName use one index for both this table and StatusTextTable. This
// check catches an entry missing from either, but not two entries in the wrong order, so a new
// status has to go in at the same position in both.
static_assert(sizeof(StatusConstantNames) / sizeof(StatusConstantNames[0]) == StatusTextCount,
              "one constant name for each status text");

// Upper-case letters and digits only, so that a near miss in case, blanks or underscores
// ("efi_not_found", "Not Found", "E_F_I_NOT_FOUND") meets the name it misses.
std::string Folded(std::string_view Text) {
  std::string Folded;
  for (char Character : Text) {
    // The cast matters because isalnum and toupper are undefined for negative values, which a
    // plain char holds for bytes above 0x7F where char is signed.
    if (std::isalnum(static_cast<unsigned char>(Character))) {
      Folded += static_cast<char>(std::toupper(static_cast<unsigned char>(Character)));
    }
  }
  return Folded;
}

// Counts the fewest single-letter insertions, deletions and substitutions that turn First into
// Second, keeping one row of the usual table. After pass Line, Row[Column] is the distance between
// the first Line letters of First and the first Column letters of Second. For "AB" and "B" the row
// goes from {0, 1} to {1, 1} to {2, 1}, so the result is 1.
size_t EditDistance(const std::string& First, const std::string& Second) {
  std::vector<size_t> Row(Second.size() + 1);
  for (size_t Column = 0; Column < Row.size(); Column++) Row[Column] = Column;
  for (size_t Line = 1; Line <= First.size(); Line++) {
    size_t Diagonal = Row[0];
    Row[0] = Line;
    for (size_t Column = 1; Column <= Second.size(); Column++) {
      // The old value is kept before it is overwritten, because the next column needs it as its
      // Diagonal, the previous row's entry one place to the left.
      size_t Above = Row[Column];
      Row[Column] = std::min({Row[Column] + 1, Row[Column - 1] + 1,
                              Diagonal + (First[Line - 1] == Second[Column - 1] ? 0 : 1)});
      Diagonal = Above;
    }
  }
  return Row.back();
}

// The same letters, ignoring case: service and status names are matched so.
bool SameLetters(std::string_view First, std::string_view Second) {
  if (First.size() != Second.size()) return false;
  for (size_t Index = 0; Index < First.size(); Index++) {
    if (std::tolower(static_cast<unsigned char>(First[Index])) != std::tolower(static_cast<unsigned char>(Second[Index])))
      return false;
  }
  return true;
}

// Accepts a decimal number, or a hexadecimal one after 0x or 0X, only when it fills the whole of
// Text and fits in 64 bits; anything else gives nullopt.
std::optional<UINT64> ParseNumber(std::string_view Text) {
  // strtoull itself would skip leading blanks and take a sign, turning "-1" into the largest
  // 64-bit value, so these are refused first. The empty test has to precede the reads of Text[0].
  if (Text.empty() || Text[0] == '-' || Text[0] == '+' || std::isspace(static_cast<unsigned char>(Text[0]))) {
    return std::nullopt;
  }
  // A string_view need not end in a NUL, and here it is often a slice of a longer argument, so
  // strtoull gets a terminated copy.
  std::string Copy(Text);
  errno = 0;
  char* End = nullptr;
  // The base is chosen here instead of passing 0, which would read a leading zero as octal: "010"
  // is ten, not eight.
  unsigned long long Value = std::strtoull(Copy.c_str(), &End, Copy.rfind("0x", 0) == 0 || Copy.rfind("0X", 0) == 0 ? 16 : 10);
  // errno shows overflow, and it is cleared beforehand because strtoull does not reset it on
  // success. The *End test refuses trailing text, such as "12abc" or a bare "0x", where only the 0
  // is consumed.
  if (errno != 0 || End == Copy.c_str() || *End != '\0') {
    return std::nullopt;
  }
  return Value;
}

bool ParseService(std::string_view Text, FirmwareFault* Fault) {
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

// Built from the same array ParseService searches, so the error message lists the names that are
// accepted.
std::string ServiceList() {
  std::string List;
  for (FirmwareService Service : AllFirmwareServices) {
    List += std::string(FirmwareServiceName(Service)) + ", ";
  }
  return List + "any";
}

// --wait's SECONDS: a whole or decimal number of seconds from 0, to the millisecond
// ("2", "0.25"), at most a day.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view Text) {
  const size_t Point = Text.find('.');
  const std::string_view Whole = Text.substr(0, Point);
  const std::string_view Fraction = Point == std::string_view::npos ? std::string_view() : Text.substr(Point + 1);
  auto Digits = [](std::string_view Part) {
    return std::all_of(Part.begin(), Part.end(), [](char Digit) { return Digit >= '0' && Digit <= '9'; });
  };
  if (Whole.empty() || Whole.size() > 5 || !Digits(Whole) || Fraction.size() > 3 || !Digits(Fraction) ||
      (Point != std::string_view::npos && Fraction.empty())) {
    return std::nullopt;
  }
  long long Milliseconds = std::stoll(std::string(Whole)) * 1000;
  if (!Fraction.empty()) Milliseconds += std::stoll(std::string(Fraction) + std::string(3 - Fraction.size(), '0'));
  if (Milliseconds > 86400LL * 1000) return std::nullopt;
  return std::chrono::milliseconds(Milliseconds);
}

// Splits Value at its first two colons and fills Fault piece by piece, so after a failure Fault
// may be half filled and must be dropped, as ParseRegpublishOptions does. In
// "GetVariable:2:EFI_NOT_FOUND" the colons are at 11 and 13, so N is the one character at 12 and
// the status starts at 14.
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
  // A further colon stays in this part rather than being split off.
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
    if (Name != nullptr && (SameLetters(Text, Name) || SameLetters(Text, StatusTextTable[Entry]))) {
      return StatusOfTextEntry(Entry);
    }
  }
  return std::nullopt;
}

// Gives a suggestion for ParseFault's error message, or an empty string when nothing is close; the
// result is never used as the status itself.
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
    // A match apart from case and punctuation wins at once, even over an earlier entry already
    // found within two letters. The prefix "EFI" may be missing or added, so "not_found" and "EFI
    // Not Found" both lead to EFI_NOT_FOUND.
    if (Wanted == Name || Wanted == "EFI" + FoldedText || Wanted == FoldedText || Wanted == Name.substr(3)) {
      return StatusConstantNames[Entry];
    }
    // The distance is taken to the full name, so a misspelling that also lacks the prefix is too
    // far off: "NOT_FUND" is four letters from EFINOTFOUND, while "EFI_NOT_FUND" is one.
    const size_t Distance = EditDistance(Wanted, Name);
    // The strict comparison keeps the earlier table entry when two are equally near.
    if (Distance < NearestDistance) {
      Nearest = StatusConstantNames[Entry];
      NearestDistance = Distance;
    }
  }
  return Nearest != nullptr ? Nearest : "";
}

bool ReadRegpublishOptions(const CommandLine& Line, RegpublishOptions* Options, std::string* Error) {
  for (const GivenOption& Given : Line.Options) {
    const std::string Name = Given.Option->Long;
    const std::string& Text = Given.Value;
    if (Given.Option->Value != nullptr && Text.empty()) {
      *Error = UsageMessage("option \"--" + Name + "\" needs a value");
      return false;
    }
    if (Name == "store") {
      Options->StoreDirectory = Text;
    } else if (Name == "setup" || Name == "setup-efivarfs") {
      if (Options->SetupFile) {
        *Error = UsageMessage("option \"--" + Name + "\": \"Setup\" is already given by " +
                              (Options->SetupEfivarfs ? "--setup-efivarfs" : "--setup"));
        return false;
      }
      Options->SetupFile = Text;
      Options->SetupEfivarfs = Name == "setup-efivarfs";
    } else if (Name == "image") {
      Options->ImageFile = Text;
    } else if (Name == "wait") {
      Options->Wait = ParseSeconds(Text);
      if (!Options->Wait) {
        *Error = UsageMessage("bad --wait value \"" + Text +
                              "\": SECONDS must be a number of seconds from 0 to 86400, to the millisecond, "
                              "such as 5 or 0.5");
        return false;
      }
    } else if (Name == "no-lock-protocol") {
      Options->LockProtocol = false;
    } else if (Name == "fail") {
      FirmwareFault Fault;  // must fire: one that never does is reported after the boot
      if (!ParseFault(Text, &Fault, Error)) {
        *Error = UsageMessage(*Error);
        return false;
      }
      Options->Faults.push_back(Fault);
    } else if (Name == "json") {
      Options->Json = true;
    } else if (Name == "calls") {
      Options->Calls = true;
    } else if (Name == "explain") {
      Options->Explain = true;
    }
  }
  if (Options->Wait && !Options->StoreDirectory) {
    *Error = UsageMessage("--wait needs --store: only a store is waited for");
    return false;
  }
  return true;
}
