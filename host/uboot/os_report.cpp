// The OS stage's report: "OS ..." lines into efivarfs files and the write's outcome.
#include "host/uboot/os_report.h"

#include <sstream>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"

namespace {

constexpr size_t GuidTextLength = 36;

[[noreturn]] void Bad(const std::string& Line, const std::string& Why) {
  throw OsReportError("OS stage line \"" + Line + "\": " + Why);
}

// "07000000 00D8DF NAME-GUID" (Fields the text after the line's keyword).
OsVariable VariableOfFields(const std::string& Line, const std::string& Fields) {
  size_t First = Fields.find(' ');
  size_t Second = First == std::string::npos ? std::string::npos : Fields.find(' ', First + 1);
  if (Second == std::string::npos) Bad(Line, "wants ATTRIBUTES DATA NAME");
  std::string Attributes = Fields.substr(0, First);
  std::string Data = Fields.substr(First + 1, Second - First - 1);
  OsVariable Variable;
  Variable.FileName = Fields.substr(Second + 1);

  std::vector<uint8_t> Bytes;
  std::string Error;
  if (Attributes.size() != 8 || !BytesOfHexText(Attributes, &Bytes, &Error)) {
    Bad(Line, "the attributes are not 8 hexadecimal digits");
  }
  for (size_t Index = 0; Index < 4; Index++) Variable.Attributes |= static_cast<uint32_t>(Bytes[Index]) << (8 * Index);
  if (Data != "-" && (Data.empty() || !BytesOfHexText(Data, &Variable.Data, &Error))) {
    Bad(Line, "the data is not hexadecimal digits or \"-\"" + (Error.empty() ? "" : ": " + Error));
  }

  // NAME-GUID, the GUID in lower case as efivarfs names it.
  const std::string& File = Variable.FileName;
  if (File.size() < GuidTextLength + 2 || File[File.size() - GuidTextLength - 1] != '-') {
    Bad(Line, "the file name is not NAME-GUID");
  }
  std::optional<EFI_GUID> Guid = GuidFromText(std::string_view(File).substr(File.size() - GuidTextLength), false);
  if (!Guid) Bad(Line, "the file name does not end in a GUID");
  Variable.Guid = *Guid;
  Variable.Name = File.substr(0, File.size() - GuidTextLength - 1);
  return Variable;
}

}  // namespace

OsReport ParseOsReport(const std::string& Console) {
  std::istringstream Lines(Console);
  std::string Line;
  bool Begun = false;
  bool Ended = false;
  bool RereadAwaited = false;
  OsReport Report;
  while (std::getline(Lines, Line)) {
    if (!Begun) {
      Begun = Line == "OS BEGIN";
      continue;
    }
    if (Line == "OS END") {
      Ended = true;
      break;
    }
    if (Line.rfind("OS ", 0) != 0) continue;
    std::string Rest = Line.substr(3);
    auto After = [&](const std::string& Keyword) -> std::optional<std::string> {
      if (Rest.rfind(Keyword + " ", 0) != 0) return std::nullopt;
      return Rest.substr(Keyword.size() + 1);
    };
    if (auto Fields = After("VARIABLE")) {
      if (Report.Write) Bad(Line, "a variable listed after the write");
      Report.Variables.push_back(VariableOfFields(Line, *Fields));
    } else if (auto Outcome = After("WRITE")) {
      if (Report.Write) Bad(Line, "a second write");
      OsWrite Write;
      if (Outcome->rfind("refused ", 0) == 0) {
        Write.Refused = true;
        Write.Target = Outcome->substr(8);
      } else if (Outcome->rfind("accepted ", 0) == 0) {
        Write.Target = Outcome->substr(9);
      } else {
        Bad(Line, "the write is neither refused nor accepted");
      }
      if (Write.Target.empty()) Bad(Line, "no file named");
      Report.Write = Write;
      RereadAwaited = true;
    } else if (auto Text = After("WRITE-ERROR")) {
      if (!Report.Write || !Report.Write->Refused) Bad(Line, "an error without a refused write");
      Report.Write->Error = *Text;
    } else if (auto Fields = After("REREAD")) {
      if (!Report.Write || !RereadAwaited) Bad(Line, "a reread without a write");
      OsVariable Reread = VariableOfFields(Line, *Fields);
      if (Reread.FileName != Report.Write->Target) Bad(Line, "the reread names another file than the write");
      Report.Write->Reread = Reread;
      RereadAwaited = false;
    } else if (Rest.rfind("FAILED", 0) == 0) {
      throw OsReportError("the OS stage's /init failed: " + Line);
    } else {
      Bad(Line, "unknown line");
    }
  }
  if (!Begun) throw OsReportError("the console shows no \"OS BEGIN\": the kernel's /init did not run");
  if (!Ended) throw OsReportError("the console shows no \"OS END\": the /init's report was cut short");
  return Report;
}

std::vector<uint8_t> EfivarfsFileBytes(const OsVariable& Variable) {
  std::vector<uint8_t> File;
  for (size_t Index = 0; Index < 4; Index++) File.push_back(static_cast<uint8_t>(Variable.Attributes >> (8 * Index)));
  File.insert(File.end(), Variable.Data.begin(), Variable.Data.end());
  return File;
}

const OsVariable* FindOsVariable(const OsReport& Report, const std::string& Name, const EFI_GUID& Guid) {
  for (const OsVariable& Variable : Report.Variables) {
    if (Variable.Name == Name && SameGuid(Variable.Guid, Guid)) return &Variable;
  }
  return nullptr;
}

bool OsViewAgreesWithProbe(const ProbedVariable& Read, const OsVariable* Seen) {
  const bool ProbeRead = !EFI_ERROR(Read.GetStatus);
  if (Seen == nullptr) return !ProbeRead;
  return ProbeRead && Read.Attributes == Seen->Attributes && Read.Data == Seen->Data;
}
