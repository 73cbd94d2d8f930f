// regpublish: runs the regulatory driver as one boot against the simulated firmware,
// optionally on a persistent efivarfs-style store, and reports what it published.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "host/common/file_bytes.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/common/standard_output.h"
#include "host/firmware/efivarfs_store.h"
#include "host/firmware/simulated_firmware.h"
#include "host/firmware/variable_store.h"
#include "host/pe/pe_image.h"
#include "platform/guids.h"
#include "regulatory/publish_variable.h"
#include "tools/regpublish/explain.h"
#include "tools/regpublish/stored_variables.h"
#include "tools/regpublish/options.h"
#include "tools/regpublish/report.h"
#include "tools/tables/tool_tables.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;  // the driver returned another status, or the store could not be saved
constexpr int ExitBadInput = 2;  // also a --fail fault the boot never reached
constexpr int ExitWaitRanOut = 3;  // --wait ran out with the store still held by another run

// A "Setup" image larger than this is not a platform's settings; refusing it also keeps
// a device such as /dev/zero from being read without end.
constexpr size_t MaximumSetupFile = 1 << 20;

// Every refusal goes out here as one line: a control character from the command line
// (a newline in a file name, say) is printed as \xNN instead of breaking the line.
int BadInput(const std::string& Message) {
  std::fprintf(stderr, "regpublish: %s\n", EscapeControlCharacters(Message).c_str());
  return ExitBadInput;
}

// The "Setup" file's data; for a file copied from efivarfs (Efivarfs) the 4 attribute
// bytes it starts with go to *Attributes instead.
bool ReadSetupFile(const std::string& Path, bool Efivarfs, std::vector<UINT8>* Bytes, std::optional<UINT32>* Attributes,
                   std::string* Error) {
  if (!ReadBoundedFile(Path, MaximumSetupFile, Bytes, Error)) {
    *Error = "setup file \"" + Path + "\": " + *Error;
    return false;
  }
  if (!Efivarfs) return true;
  if (Bytes->size() < 4) {
    *Error = "setup file \"" + Path + "\": " + std::to_string(Bytes->size()) +
             " bytes, shorter than the 4 attribute bytes of an efivarfs file";
    return false;
  }
  *Attributes = ReadLittleEndian32(Bytes->data());
  Bytes->erase(Bytes->begin(), Bytes->begin() + 4);
  return true;
}

// The one place that decides which entry point this boot runs: the image named by
// --image, loaded into *Image (which must outlive the boot), or else the driver linked
// into this program. NULL with a one-line message in Error when the image is refused.
EFI_IMAGE_ENTRY_POINT SelectEntryPoint(const RegpublishOptions& Options, std::optional<LoadedImage>* Image,
                                       std::string* Error) {
  if (!Options.ImageFile) {
    return DriverImageEntry;
  }
  *Image = LoadPeImageFile(*Options.ImageFile, Error);
  return *Image ? (*Image)->Entry() : nullptr;
}

// Marks each publication saved when the store now holds it as the boot left it: its
// variable was not changed by the boot, or its file is among those Written.
void MarkSaved(std::vector<PublicationReport>* Reports, const VariableStore& Before, const VariableStore& After,
               const std::vector<std::string>& Written) {
  for (PublicationReport& Report : *Reports) {
    VariableKey Key{std::u16string(Report.Name.begin(), Report.Name.end()), Report.Guid};
    auto Old = Before.find(Key);
    auto New = After.find(Key);
    bool Changed = (Old == Before.end()) != (New == After.end()) ||
                   (Old != Before.end() && New != After.end() && !(Old->second == New->second));
    std::string FileName, Problem;
    Report.Saved = !Changed || (VariableFileName(Key.Name, Key.Guid, &FileName, &Problem) &&
                                std::find(Written.begin(), Written.end(), FileName) != Written.end());
  }
}

// decode, check and make-setup, which read and write files and boot nothing.
int RunVariableCommand(const CommandLine& Line) {
  const std::string Command = Line.Command->Name;
  for (const GivenOption& Given : Line.Options) {
    if (Given.Option->Value != nullptr && Given.Value.empty()) {
      return ReportUsageError(RegpublishTool, UsageMessage("option \"--" + std::string(Given.Option->Long) +
                                                           "\" needs a value for " + Command));
    }
  }
  std::string Output, Error;
  int Status = VariablesBadInput;
  if (Command == "decode") {
    Status = DecodeVariables(Line.Operands, &Output, &Error);
  } else if (Command == "check") {
    const std::string* Store = Line.Value("store");
    if (Store == nullptr) return ReportUsageError(RegpublishTool, UsageMessage("check needs --store DIR"));
    Status = CheckStore(*Store, &Output, &Error);
  } else {
    MakeSetupRequest Setup;
    Setup.Assignments = Line.Operands;
    if (const std::string* From = Line.Value("from")) Setup.From = *From;
    const std::string* Out = Line.Value("output");
    if (Out == nullptr) return ReportUsageError(RegpublishTool, UsageMessage("make-setup needs -o FILE"));
    Setup.Out = *Out;
    Setup.Efivarfs = Line.Has("efivarfs");
    Status = MakeSetup(Setup, &Output, &Error);
  }
  if (!Error.empty()) {
    std::fprintf(stderr, "regpublish: %s\n", EscapeControlCharacters(Error).c_str());
    return Status;
  }
  std::fputs(Output.c_str(), stdout);
  // make-setup's file is written by now; a lost report must not hide that.
  return FinishStandardOutput("regpublish", Status,
                              Command == "make-setup" ? "the file \"" + *Line.Value("output") + "\" was written" : "");
}

}  // namespace

int main(int Count, char** Values) {
  CommandLine Line;
  if (std::optional<int> Answered = StartCommandLine(RegpublishTool, Count, Values, &Line)) {
    return FinishStandardOutput("regpublish", *Answered);
  }
  std::string Error;
  if (Line.Command->Name[0] != '\0') {
    return RunVariableCommand(Line);
  }
  RegpublishOptions Options;
  if (!ReadRegpublishOptions(Line, &Options, &Error)) {
    return ReportUsageError(RegpublishTool, Error);
  }

  // Every input is read and checked before the store is locked and loaded, so bad input
  // never reaches the store; the store stays locked until it is saved, so runs on one
  // store take turns.
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  std::vector<UINT8> Setup;
  std::optional<UINT32> SetupAttributes;
  if (Options.SetupFile && !ReadSetupFile(*Options.SetupFile, Options.SetupEfivarfs, &Setup, &SetupAttributes, &Error)) {
    return BadInput(Error);
  }
  std::optional<LoadedImage> Image;
  EFI_IMAGE_ENTRY_POINT Entry = SelectEntryPoint(Options, &Image, &Error);
  if (Entry == nullptr) {
    return BadInput(Error);
  }
  EfivarfsStoreLock Store;
  VariableStore Loaded;
  if (Options.StoreDirectory) {
    EfivarfsLockWait Wait;
    Wait.Limit = Options.Wait;
    Wait.Notice = [](const std::string& Line) {
      std::fprintf(stderr, "regpublish: %s\n", EscapeControlCharacters(Line).c_str());
    };
    const EfivarfsLockOutcome Locked = LockEfivarfsStore(*Options.StoreDirectory, &Store, &Error, Wait);
    if (Locked == EfivarfsLockOutcome::TimedOut) {
      std::fprintf(stderr, "regpublish: %s\n", EscapeControlCharacters(Error).c_str());
      return ExitWaitRanOut;
    }
    if (Locked != EfivarfsLockOutcome::Locked || !LoadEfivarfsStore(Store, &Loaded, &Error)) {
      return BadInput(Error);
    }
  }

  Firmware.Variables() = Loaded;
  if (Options.SetupFile) {
    // An efivarfs file brings its attributes; otherwise a stored "Setup" keeps its own and
    // a new one is stored as the driver stores its own variables: non-volatile, with
    // boot-service and runtime access.
    const StoredVariable* Existing = Firmware.FindVariable(u"Setup", PlatformSetupGuid);
    UINT32 Attributes = SetupAttributes      ? *SetupAttributes
                        : Existing != nullptr ? Existing->Attributes
                                              : PublishedVariableAttributes;
    Firmware.PutVariable(u"Setup", PlatformSetupGuid, Attributes, Setup);
  }
  Firmware.SetLockProtocolPresent(Options.LockProtocol);
  for (const FirmwareFault& Fault : Options.Faults) {
    Firmware.ArmFault(Fault);
  }

  EFI_HANDLE ImageHandle = Firmware.CreateHandle();
  EFI_STATUS Status = Entry(ImageHandle, Firmware.SystemTable());

  std::vector<PublicationReport> Reports = ReportPublications(Firmware);
  SetupRead SetupReport = ReportSetupRead(Firmware);
  if (Options.SetupFile && !Options.SetupEfivarfs) {
    SetupReport.AttributePrefix = EfivarfsAttributePrefix(Setup);
  }
  // A --fail fault the boot never reached means the boot asked for did not happen: its
  // result is reported but not saved, and the run ends as bad input.
  const std::vector<std::string> Unfired = Firmware.TakeUnfiredFaults();
  // What the boot wrote stays written even when the driver failed, as on a real platform.
  // A save that fails part way still reports what the boot did and which publications
  // reached the store.
  bool Saved = true;
  if (Options.StoreDirectory && Unfired.empty()) {
    std::vector<std::string> Written;
    Saved = SaveEfivarfsStore(Store, Loaded, Firmware.Variables(), &Written, &Error);
    MarkSaved(&Reports, Loaded, Firmware.Variables(), Written);
  }
  std::vector<std::string> Calls = Firmware.DescribedCalls();
  std::string Output;
  if (Options.Json) {
    JsonValue Report;
    Report["setup"] = SetupReadJson(SetupReport);
    if (Options.Explain) {
      Report["explanation"] = FormatExplanationJson(ExplainPublications(SetupReport, Reports), SetupReport);
    }
    Report["publications"] = PublicationsJson(Reports);
    Report["status"] = StatusJson(Status);
    if (Options.Calls) Report["calls"] = CallsJson(Firmware.Calls());
    Output = JsonText(Report);
  } else {
    Output = SetupReadLine(SetupReport) + "\n" + FormatReportTable(Reports, Status);
    if (Options.Explain) Output += FormatExplanation(ExplainPublications(SetupReport, Reports), SetupReport);
    if (Options.Calls) Output += FormatCallList(Calls);
  }
  std::fputs(Output.c_str(), stdout);
  // A report that cannot be written fails the run, but the save stands: the line says so.
  const bool StoreSaved = Options.StoreDirectory && Unfired.empty() && Saved;
  const int Exit = FinishStandardOutput("regpublish",
                                        !Unfired.empty()                   ? ExitBadInput
                                        : Saved && Status == EFI_SUCCESS ? ExitSuccess
                                                                          : ExitFailed,
                                        StoreSaved ? "the store was saved" : "");
  if (!Unfired.empty()) {
    // Each fault that did not fire, with the number of calls the boot made of its service.
    std::vector<std::string> Left = Unfired;
    std::string Faults;
    for (const FirmwareFault& Fault : Options.Faults) {
      auto Found = std::find(Left.begin(), Left.end(), DescribeFault(Fault));
      if (Found == Left.end()) continue;
      Left.erase(Found);
      const size_t Made = Fault.Service ? Firmware.CallCount(*Fault.Service) : Firmware.CallCount();
      Faults += (Faults.empty() ? "--fail " : "; --fail ") + DescribeFault(Fault) +
                ": fault never fired (the boot made " + std::to_string(Made) + " " +
                (Fault.Service ? FirmwareServiceName(*Fault.Service) : "firmware") + (Made == 1 ? " call)" : " calls)");
    }
    std::fprintf(stderr, "regpublish: %s%s\n", Faults.c_str(),
                 Options.StoreDirectory ? "; the store was not saved" : "");
  }
  if (!Saved) {
    std::fprintf(stderr, "regpublish: %s\n", EscapeControlCharacters(Error).c_str());
  }
  return Exit;
}
