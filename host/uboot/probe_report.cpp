// Reading the probe's console lines.
#include "host/uboot/probe_report.h"

#include <cctype>
#include <sstream>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"

namespace {

// Turns the probe's console text into a ProbeReport in one forward pass. ParseProbeReport picks
// out the lines that start with "PROBE " and gives each its own LineReader, which hands over words
// from left to right. The kind word selects the fields to read, with ReadVariable and ReadEvent
// taking over for the longer lines. Fields are read in a fixed order and a mismatch throws
// ProbeReportError, so the caller gets a finished report or none.
[[noreturn]] void Bad(const std::string& Line, const std::string& What) {
  throw ProbeReportError("probe line \"" + Line + "\": " + What);
}

// The reads share one stream and move it forward, so calls must follow the order of the fields in
// the line. Line_ keeps the whole text for error messages.
class LineReader {
 public:
  explicit LineReader(const std::string& Line) : Line_(Line), Words_(Line) {}

  std::string Word() {
    std::string Word;
    if (!(Words_ >> Word)) Bad(Line_, "ends too early");
    return Word;
  }
  void Expect(const std::string& Keyword) {
    if (Word() != Keyword) Bad(Line_, "expected \"" + Keyword + "\"");
  }
  uint64_t Number(int Base) {
    std::string Text = Word();
    if (Base == 16) {
      if (Text.rfind("0x", 0) != 0) Bad(Line_, "\"" + Text + "\" is not 0x-hexadecimal");
      // A bare "0x" leaves an empty text here, which the next check refuses.
      Text = Text.substr(2);
    }
    size_t Used = 0;
    uint64_t Value = 0;
    // stoull would take a sign (wrapping "-1" round to the largest value) or a second "0x".
    if (Text.empty() || !std::isxdigit(static_cast<unsigned char>(Text[0])) ||
        (Base == 16 && Text.size() > 1 && (Text[1] == 'x' || Text[1] == 'X'))) {
      Bad(Line_, "\"" + Text + "\" is not a number");
    }
    try {
      Value = std::stoull(Text, &Used, Base);
    } catch (const std::exception&) {
      // A value too large for 64 bits ends here, as does a text without a digit of this base, such
      // as "a" in base 10. Zero used characters then fails the length check.
      Used = 0;
    }
    // stoull stops quietly at the first character it cannot use: "12z" gives 12 with Used at 2 of
    // 3, and is refused.
    if (Text.empty() || Used != Text.size()) Bad(Line_, "\"" + Text + "\" is not a number");
    return Value;
  }
  EFI_GUID Guid() {
    std::string Text = Word();
    std::optional<EFI_GUID> Guid = GuidFromText(Text, true);
    if (!Guid) Bad(Line_, "\"" + Text + "\" is not a GUID");
    return *Guid;
  }
  std::vector<uint8_t> Bytes() { return BytesOf(Word()); }
  std::vector<uint8_t> BytesOf(const std::string& Text) {
    std::vector<uint8_t> Bytes;
    std::string Problem;
    if (!BytesOfHexText(Text, &Bytes, &Problem)) Bad(Line_, "\"" + Text + "\": " + Problem);
    return Bytes;
  }
  // The rest of the line after one blank.
  std::string Rest() {
    // The word read before this left its following blank in the stream, so one character is
    // dropped and later blanks are kept. A line that ends after its last word gives an empty text.
    std::string Rest;
    std::getline(Words_, Rest);
    return Rest.empty() ? Rest : Rest.substr(1);
  }

 private:
  std::string Line_;
  std::istringstream Words_;
};

ProbedVariable ReadVariable(LineReader& Line) {
  ProbedVariable Variable;
  Variable.Name = Line.Word();
  Variable.Guid = Line.Guid();
  Line.Expect("get");
  Variable.GetStatus = Line.Number(16);
  Line.Expect("attributes");
  Variable.Attributes = static_cast<uint32_t>(Line.Number(16));
  Line.Expect("size");
  uint64_t Size = Line.Number(10);
  Line.Expect("data");
  // An empty data field leaves "data" directly before "rewrite".
  std::string Data = Line.Word();
  if (Data != "rewrite") {
    Variable.Data = Line.BytesOf(Data);
    Line.Expect("rewrite");
  }
  // With the data field left out Size must be 0; otherwise exactly Size bytes must have been
  // decoded, so a line that lost part of its data is refused.
  if (Variable.Data.size() != Size) throw ProbeReportError("probe variable " + Variable.Name + ": size and data differ");
  std::string Rewrite = Line.Rest();
  // "-" leaves RewriteStatus without a value, which is different from a status of 0, a rewrite
  // that succeeded.
  if (Rewrite != "-") {
    LineReader Status(Rewrite);
    Variable.RewriteStatus = Status.Number(16);
  }
  return Variable;
}

ProbedEvent ReadEvent(LineReader& Line) {
  ProbedEvent Event;
  Event.Kind = Line.Word();
  Event.Name = Line.Word();
  Event.Guid = Line.Guid();
  Line.Expect("attributes");
  Event.Attributes = static_cast<uint32_t>(Line.Number(16));
  Line.Expect("size");
  Event.Size = Line.Number(10);
  Line.Expect("status");
  Event.Status = Line.Number(16);
  return Event;
}

}  // namespace

ProbeReport ParseProbeReport(const std::string& Console) {
  ProbeReport Report;
  std::istringstream Lines(Console);
  std::string Text;
  bool Begun = false;
  bool Ended = false;
  // Ended is tested first, so nothing after the first PROBE END is read.
  while (!Ended && std::getline(Lines, Text)) {
    if (Text.rfind("PROBE ", 0) != 0) continue;
    LineReader Line(Text.substr(6));
    std::string Kind = Line.Word();
    if (Kind == "BEGIN") {
      Begun = true;
      // A further BEGIN before the END starts over and drops what was collected so far.
      Report = ProbeReport();
    } else if (!Begun) {
      // This test comes before those for the other kinds, so an END without a BEGIN is refused
      // too.
      Bad(Text, "comes before PROBE BEGIN");
    } else if (Kind == "END") {
      Ended = true;
    } else if (Kind == "VARIABLE") {
      Report.Variables.push_back(ReadVariable(Line));
    } else if (Kind == "RUNTIME-CRC32") {
      std::string Verdict = Line.Word();
      if (Verdict != "valid" && Verdict != "invalid") Bad(Text, "expected valid or invalid");
      Report.RuntimeCrcValid = Verdict == "valid";
    } else if (Kind == "MARKER") {
      Line.Expect("handles");
      Report.MarkerHandles = Line.Number(10);
    } else if (Kind == "LOG") {
      // "absent" leaves LogPresent false and both counters at 0.
      std::string Word = Line.Word();
      if (Word == "count") {
        Report.LogPresent = true;
        Report.LogCount = Line.Number(10);
        Line.Expect("capacity");
        Report.LogCapacity = Line.Number(10);
      } else if (Word != "absent") {
        Bad(Text, "expected count or absent");
      }
    } else if (Kind == "EVENT") {
      Report.Events.push_back(ReadEvent(Line));
    } else if (Kind == "DEVPATH" || Kind == "DEVPATH-MALFORMED") {
      ProbedDevicePath Path;
      Path.Malformed = Kind == "DEVPATH-MALFORMED";
      Path.Bytes = Line.Bytes();
      Path.Text = Line.Rest();
      Report.DevicePaths.push_back(std::move(Path));
    } else if (Kind == "EXPERIMENT") {
      // The printed number must equal the count already stored, 0 for the first and 1 for the
      // second, so a lost or repeated line is noticed.
      if (Line.Number(10) != Report.Experiments.size()) Bad(Text, "experiment out of order");
      ProbedExperiment Experiment;
      Line.Expect("status");
      Experiment.Status = Line.Number(16);
      Line.Expect("size");
      Experiment.Size = Line.Number(10);
      Line.Expect("attributes");
      Experiment.Attributes = static_cast<uint32_t>(Line.Number(16));
      Report.Experiments.push_back(Experiment);
    } else {
      Bad(Text, "unknown kind");
    }
  }
  if (!Begun) throw ProbeReportError("the console has no PROBE BEGIN line");
  if (!Ended) throw ProbeReportError("the console has no PROBE END line: the probe stopped early");
  return Report;
}
