// devpath: device paths to text and back, and the machine's boot entries, from the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/file_bytes.h"
#include "host/common/hex_text.h"
#include "host/common/json_output.h"
#include "host/common/message_text.h"
#include "host/common/output_file.h"
#include "host/common/standard_output.h"
#include "host/common/utf8_text.h"
#include "devpath/node_layouts.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/load_option.h"
#include "host/pathtext/path_nodes.h"
#include "host/pathtext/path_text.h"
#include "tools/tables/tool_tables.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;   // the input was fine but the work could not be done
constexpr int ExitBadInput = 2;  // bad arguments, bad hex, a malformed path, unreadable files

constexpr const char* DefaultEfivarsDirectory = "/sys/firmware/efi/efivars";

// An input as an error message names it: control characters replaced, and a long
// argument (hex digits or path text) shortened so the error stays one line. File names
// are shown whole.
std::string NameOfInput(const std::string& Input) { return MaskControlCharacters(Input, 60); }
std::string NameOfFile(const std::string& Path) { return MaskControlCharacters(Path, Path.size()); }

// Input is already named (NameOfInput or NameOfFile).
int Fail(int Status, const std::string& Input, const std::string& Message) {
  std::cerr << "devpath: " << Input << ": " << EscapeControlCharacters(Message) << "\n";
  return Status;
}

// A wrong use of the command line that only the command itself can tell.
int Usage(const std::string& Message) { return ReportUsageError(DevpathTool, UsageMessage(Message)); }

// The most any input is read: a device path list or a variable file (1 MiB, the bound
// the efivarfs store keeps too), or the text of one (4 MiB: two hexadecimal digits a
// byte with room for blanks). Reading stops there, so standard input or a device such
// as /dev/zero is never read without end.
constexpr size_t MaximumFileBytes = size_t{1} << 20;
constexpr size_t MaximumTextBytes = size_t{4} << 20;

// Reads the file at Path ("-" for standard input) whole through the one bounded reader:
// a regular file only (a FIFO or a device is refused at once, never waited on or read
// without end), at most Limit bytes (a whole number of MiB), else "larger than N MiB".
bool ReadWholeFile(const std::string& Path, size_t Limit, std::vector<uint8_t>* Bytes, std::string* Error) {
  return Path == "-" ? ReadBoundedStream(STDIN_FILENO, Limit, Bytes, Error)
                     : ReadBoundedFile(Path, Limit, Bytes, Error);
}

// Standard input as text, at most MaximumTextBytes of it.
bool ReadStandardInput(std::string* Text, std::string* Error) {
  std::vector<uint8_t> Bytes;
  if (!ReadWholeFile("-", MaximumTextBytes, &Bytes, Error)) return false;
  Text->assign(Bytes.begin(), Bytes.end());
  return true;
}

// Every path of a path list, as text. False with Error when one is malformed.
bool TextsOfPathList(const std::vector<uint8_t>& Bytes, bool DisplayOnly, bool AllowShortcuts,
                     std::vector<std::u16string>* Texts, std::string* Error) {
  PathListToTextResult Result =
      DevicePathListToText(LinkedPathTextTables(), Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
  if (!Result.Ok) {
    *Error = Result.Error;
    return false;
  }
  *Texts = Result.Texts;
  return true;
}

JsonValue JsonOfTexts(const std::vector<std::u16string>& Texts) {
  JsonValue Array = JsonValue::array();
  for (const std::u16string& Text : Texts) Array.push_back(Utf8FromUcs2(Text));
  return Array;
}

// "0x02/0x01": a node's type and subtype.
std::string TypeAndSubType(uint8_t Type, uint8_t SubType) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%02X/0x%02X", Type, SubType);
  return Text;
}

// "messaging / SATA": the node's family and kind; the family alone for a type and
// subtype no kind has ("messaging", "unknown").
std::string NodeKindLabel(uint8_t Type, uint8_t SubType) {
  const NodeLayout* Layout = FindNodeLayout(Type, SubType);
  return Layout != nullptr ? std::string(NodeFamilyName(Type)) + " / " + Layout->KindName : NodeFamilyName(Type);
}

// One line a node: offset, type/subtype, family and kind, Length, text, and why a node is
// generic; a malformed node ends the listing with its offset and reason. The Node column
// is as wide as its longest entry.
std::string NodeLines(const PathNodeListing& Listing) {
  std::vector<std::string> Labels;
  size_t LabelWidth = std::strlen("Node");
  for (const ListedNode& Node : Listing.Nodes) {
    Labels.push_back(NodeKindLabel(Node.Type, Node.SubType));
    LabelWidth = std::max(LabelWidth, Labels.back().size());
  }
  std::string Lines;
  char Line[64];
  std::snprintf(Line, sizeof(Line), "%6s  %-9s  ", "Offset", "Type/Sub");
  Lines += Line + std::string("Node") + std::string(LabelWidth - 4, ' ');
  std::snprintf(Line, sizeof(Line), "  %6s  %s\n", "Length", "Text");
  Lines += Line;
  for (size_t Index = 0; Index < Listing.Nodes.size(); Index++) {
    const ListedNode& Node = Listing.Nodes[Index];
    std::snprintf(Line, sizeof(Line), "%6zu  %-9s  ", Node.Offset, TypeAndSubType(Node.Type, Node.SubType).c_str());
    Lines += Line;
    Lines += Labels[Index] + std::string(LabelWidth - Labels[Index].size(), ' ');
    std::snprintf(Line, sizeof(Line), "  %6zu  ", Node.Length);
    Lines += Line;
    Lines += Node.EndOfPath ? "(end of path)" : TerminalText(Node.Text);
    if (Node.Generic.Cause != GenericFormCause::None) Lines += "  (generic form: " + GenericFormReasonText(Node.Generic) + ")";
    Lines += "\n";
  }
  if (Listing.Malformed) {
    std::snprintf(Line, sizeof(Line), "%6zu  ", Listing.ErrorOffset);
    Lines += Line + ("malformed: " + Listing.Error) + "\n";
  }
  return Lines;
}

std::string NodesJson(const PathNodeListing& Listing) {
  JsonValue Nodes = JsonValue::array();
  for (const ListedNode& Node : Listing.Nodes) {
    JsonValue Object;
    Object["offset"] = Node.Offset;
    Object["type"] = Node.Type;
    Object["subType"] = Node.SubType;
    Object["family"] = NodeFamilyName(Node.Type);
    const NodeLayout* Layout = FindNodeLayout(Node.Type, Node.SubType);
    Object["kind"] = Layout != nullptr ? JsonValue(Layout->KindName) : JsonValue(nullptr);
    Object["length"] = Node.Length;
    Object["endOfPath"] = Node.EndOfPath;
    Object["text"] = Node.EndOfPath ? JsonValue(nullptr) : JsonValue(Utf8FromUcs2(Node.Text));
    Object["generic"] =
        Node.Generic.Cause == GenericFormCause::None ? JsonValue(nullptr) : JsonValue(GenericFormReasonText(Node.Generic));
    Nodes.push_back(std::move(Object));
  }
  JsonValue Root;
  Root["nodes"] = std::move(Nodes);
  Root["error"] = Listing.Malformed ? JsonValue(Listing.Error) : JsonValue(nullptr);
  Root["errorOffset"] = Listing.Malformed ? JsonValue(Listing.ErrorOffset) : JsonValue(nullptr);
  return JsonText(Root);
}

// {"paths": [...], "error": null}, or no paths and the error.
std::string PathsJson(const std::vector<std::u16string>& Texts, const std::string* Error) {
  JsonValue Root;
  Root["paths"] = JsonOfTexts(Texts);
  Root["error"] = Error != nullptr ? JsonValue(*Error) : JsonValue(nullptr);
  return JsonText(Root);
}

int TextCommand(const CommandLine& Line) {
  const std::string Command = Line.Command->Name;
  const bool DisplayOnly = Line.Has("display-only");
  const bool AllowShortcuts = Line.Has("shortcuts");
  const bool Json = Line.Has("json");
  const bool Nodes = Command == "explain" || Line.Has("nodes");
  const std::string* File = Line.Value("file");
  if (File == nullptr && Line.Operands.empty()) return Usage(Command + " needs HEX or --file FILE");
  if (File != nullptr && !Line.Operands.empty()) return Usage(Command + " takes HEX or --file FILE, not both");
  if (File != nullptr && File->empty()) return Usage("option \"--file\" needs a value");
  const std::string FilePath = File != nullptr ? *File : "";
  const bool HaveFile = File != nullptr;
  std::vector<uint8_t> Bytes;
  std::string Input;
  std::string Error;
  if (HaveFile) {
    Input = FilePath == "-" ? "standard input" : NameOfFile(FilePath);
    if (!ReadWholeFile(FilePath, MaximumFileBytes, &Bytes, &Error)) return Fail(ExitBadInput, Input, Error);
    if (Bytes.empty()) return Fail(ExitBadInput, Input, "no bytes: an empty file holds no device path");
  } else {
    std::string Hex = Line.Operands[0];
    Input = NameOfInput(Hex);
    if (Hex == "-") {
      Input = "standard input";
      if (!ReadStandardInput(&Hex, &Error)) return Fail(ExitBadInput, Input, Error);
    }
    if (!BytesOfHexList(Hex, &Bytes, &Error)) return Fail(ExitBadInput, Input, Error);
    if (Bytes.empty()) return Fail(ExitBadInput, Input, "no hexadecimal digits");
  }
  if (Nodes) {
    PathNodeListing Listing =
        ListDevicePathNodes(LinkedPathTextTables(), Bytes.data(), Bytes.size(), DisplayOnly, AllowShortcuts);
    std::cout << (Json ? NodesJson(Listing) : NodeLines(Listing));
    std::cout.flush();
    return Listing.Malformed ? Fail(ExitBadInput, Input, "malformed device path: " + Listing.Error) : ExitSuccess;
  }
  std::vector<std::u16string> Texts;
  if (!TextsOfPathList(Bytes, DisplayOnly, AllowShortcuts, &Texts, &Error)) {
    if (Json) std::cout << PathsJson({}, &Error) << std::flush;
    return Fail(ExitBadInput, Input, "malformed device path: " + Error);
  }
  if (Json) {
    std::cout << PathsJson(Texts, nullptr);
    return ExitSuccess;
  }
  for (const std::u16string& Text : Texts) {
    std::cout << TerminalText(Text) << "\n";
  }
  return ExitSuccess;
}

// parse --json: the bytes in hexadecimal (null when none are written), the notes, and
// the error (null when there is none).
std::string ParseJson(const std::vector<uint8_t>* Bytes, const std::vector<ReadBackNote>& Notes,
                      const std::string* Error) {
  JsonValue Root;
  Root["bytes"] = Bytes != nullptr ? JsonValue(HexOfBytes(*Bytes)) : JsonValue(nullptr);
  JsonValue Listed = JsonValue::array();
  for (const ReadBackNote& Note : Notes) {
    Listed.push_back({{"node", Note.Node}, {"position", Note.Position}, {"text", Note.Text}});
  }
  Root["notes"] = std::move(Listed);
  Root["error"] = Error != nullptr ? JsonValue(*Error) : JsonValue(nullptr);
  return JsonText(Root);
}

int ParseCommand(const CommandLine& Line) {
  const std::string* Out = Line.Value("out");
  if (Out != nullptr && Out->empty()) return Usage("option \"--out\" needs a value for parse");
  const std::string OutFile = Out != nullptr ? *Out : "";
  const bool HaveOut = Out != nullptr;
  const bool Strict = Line.Has("strict");
  const bool Json = Line.Has("json");
  std::string Utf8 = Line.Operands[0];
  std::string Input = NameOfInput(Utf8);
  if (Utf8 == "-") {
    Input = "standard input";
    std::string ReadError;
    if (!ReadStandardInput(&Utf8, &ReadError)) return Fail(ExitBadInput, Input, ReadError);
    while (!Utf8.empty() && (Utf8.back() == '\n' || Utf8.back() == '\r')) Utf8.pop_back();
  }
  std::u16string Text;
  std::string Error;
  if (!Ucs2FromUtf8(Utf8, &Text, &Error)) return Fail(ExitBadInput, Input, Error);
  TextToPathResult Result = TextToDevicePath(LinkedPathTextTables(), Text, true);
  // The notes come first, also before an error: they are about the node texts before it.
  for (const ReadBackNote& Note : Result.Notes) {
    // The library writes control characters in a note as "?".
    std::cerr << "devpath: " << Input << ": " << Note.Text << "\n";
  }
  if (!Result.Ok) {
    if (Json) std::cout << ParseJson(nullptr, Result.Notes, &Result.Error) << std::flush;
    return Fail(ExitBadInput, Input, Result.Error);
  }
  if (Strict && !Result.Notes.empty()) {
    std::string Refusal = std::to_string(Result.Notes.size()) + (Result.Notes.size() == 1 ? " note" : " notes") +
                          " with --strict: nothing written";
    if (Json) std::cout << ParseJson(nullptr, Result.Notes, &Refusal) << std::flush;
    return Fail(ExitBadInput, Input, Refusal);
  }
  if (HaveOut) {
    std::string Target;
    if (!OutputTarget(OutFile, &Target, &Error)) return Fail(ExitBadInput, NameOfFile(OutFile), Error);
    if (!WriteFileWhole(Target, Result.Path, &Error)) return Fail(ExitFailure, NameOfFile(OutFile), Error);
    if (Json) std::cout << ParseJson(&Result.Path, Result.Notes, nullptr);
    return ExitSuccess;
  }
  std::cout << (Json ? ParseJson(&Result.Path, Result.Notes, nullptr) : HexOfBytes(Result.Path) + "\n");
  return ExitSuccess;
}

// A boot entry as the listing shows it.
struct BootEntry {
  bool Active = false;
  std::u16string Description;
  std::vector<std::u16string> Paths;
  size_t OptionalDataBytes = 0;
};

// Decodes a boot entry's file, or returns false with Error for a malformed one.
bool DecodeBootEntry(const std::vector<uint8_t>& File, BootEntry* Entry, std::string* Error) {
  LoadOptionResult Decoded = DecodeLoadOptionFile(File);
  if (!Decoded.Ok) {
    *Error = "malformed load option: " + Decoded.Error;
    return false;
  }
  const LoadOption& Option = Decoded.Option;
  std::string PathError;
  if (Option.FilePathList.empty()) {
    *Error = "malformed load option: the file path list is empty";
    return false;
  }
  if (!TextsOfPathList(Option.FilePathList, false, false, &Entry->Paths, &PathError)) {
    *Error = "malformed device path in the load option: " + PathError;
    return false;
  }
  Entry->Active = Option.Active();
  Entry->Description = Option.Description;
  Entry->OptionalDataBytes = Option.OptionalData.size();
  return true;
}

std::string BootEntryLine(const BootEntry& Entry) {
  std::string Paths;
  for (size_t Index = 0; Index < Entry.Paths.size(); Index++) {
    if (Index > 0) Paths += " + ";
    Paths += TerminalText(Entry.Paths[Index]);
  }
  return std::string(Entry.Active ? "active  " : "inactive") + " \"" + TerminalText(Entry.Description) + "\" " + Paths +
         " (optional data: " + std::to_string(Entry.OptionalDataBytes) + " bytes)";
}

JsonValue BootEntryJson(const std::string& Name, const BootEntry& Entry) {
  JsonValue Object;
  Object["name"] = Name;
  Object["active"] = Entry.Active;
  Object["description"] = Utf8FromUcs2(Entry.Description);
  Object["paths"] = JsonOfTexts(Entry.Paths);
  Object["optionalDataBytes"] = Entry.OptionalDataBytes;
  return Object;
}

int BootCommand(const CommandLine& Line) {
  const std::string* Efivars = Line.Value("efivars");
  if (Efivars != nullptr && Efivars->empty()) return Usage("option \"--efivars\" needs a value for boot");
  const std::string Directory = Efivars != nullptr ? *Efivars : DefaultEfivarsDirectory;
  const bool Json = Line.Has("json");
  std::string OrderPath = Directory + "/" + GlobalVariableFileName("BootOrder");
  std::vector<uint8_t> File;
  std::string Error;
  if (!ReadWholeFile(OrderPath, MaximumFileBytes, &File, &Error)) {
    return Fail(ExitBadInput, NameOfFile(OrderPath), Error);
  }
  BootOrderResult Order = DecodeBootOrderFile(File);
  if (!Order.Ok) return Fail(ExitBadInput, NameOfFile(OrderPath), "malformed BootOrder: " + Order.Error);
  bool AnyBad = false;
  JsonValue JsonEntries = JsonValue::array();
  for (uint16_t Number : Order.Order) {
    std::string Name = BootOptionName(Number);
    std::string EntryPath = Directory + "/" + GlobalVariableFileName(Name);
    BootEntry Entry;
    if (!ReadWholeFile(EntryPath, MaximumFileBytes, &File, &Error) || !DecodeBootEntry(File, &Entry, &Error)) {
      std::cout.flush();
      Fail(ExitBadInput, NameOfFile(EntryPath), Name + ": " + Error);
      AnyBad = true;
      if (Json) JsonEntries.push_back({{"name", Name}, {"error", Error}});
      continue;
    }
    if (Json) {
      JsonEntries.push_back(BootEntryJson(Name, Entry));
    } else {
      std::cout << Name << " " << BootEntryLine(Entry) << "\n";
    }
  }
  if (Json) {
    JsonValue Root;
    Root["entries"] = std::move(JsonEntries);
    std::cout << JsonText(Root);
  }
  return AnyBad ? ExitBadInput : ExitSuccess;
}

// The command the arguments name, run to its exit status.
int RunCommand(int Count, char** Values) {
  // The library's pool comes from the simulated firmware. Nothing here reads its call
  // log, which would otherwise keep every pool call of a long path or listing.
  SimulatedFirmware::Instance().Reset();
  SimulatedFirmware::Instance().EnableCallLog(false);
  CommandLine Line;
  if (std::optional<int> Answered = StartCommandLine(DevpathTool, Count, Values, &Line)) return *Answered;
  const std::string Command = Line.Command->Name;
  if (Command == "text" || Command == "explain") return TextCommand(Line);
  if (Command == "parse") return ParseCommand(Line);
  return BootCommand(Line);
}

}  // namespace

int main(int Count, char** Values) { return FinishStandardOutput("devpath", RunCommand(Count, Values)); }
