// The read of "Setup" and the byte-by-byte account of each publication.
#include "tools/regpublish/explain.h"

#include <algorithm>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/common/status_text.h"
#include "host/firmware/variable_store.h"
#include "platform/guids.h"
#include "regulatory/publisher.h"
#include "tools/regpublish/layout.h"

namespace {

// "D0 07": bytes in upper-case hexadecimal, a blank between them.
std::string SpacedHex(const std::vector<UINT8>& Bytes) { return SpacedHexOfBytes(Bytes.data(), Bytes.size()); }

// Counts from 0 ("no") to 20 ("twenty") come out as words, and larger ones as digits, so 21 gives
// "21".
std::string NumberWords(size_t Count) {
  static const char* const Words[] = {"no",     "one",     "two",     "three",   "four",     "five",   "six",
                                      "seven",  "eight",   "nine",    "ten",     "eleven",   "twelve", "thirteen",
                                      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
  return Count < sizeof(Words) / sizeof(Words[0]) ? Words[Count] : std::to_string(Count);
}

std::string StatusInWords(EFI_STATUS Status, bool Injected) {
  return Injected ? PrintedStatus(Status) + ", from --fail" : PrintedStatus(Status);
}

// Where the selector byte a field's publication depends on lies, for its line.
std::string SelectorSource(const ExplainedSelector& Selector, const SetupRead& Setup) {
  if (!Setup.Read) return std::string(Selector.Field->Name) + " is " + std::to_string(Selector.Value) + ", built-in default";
  return std::string(Selector.Field->Name) + " at " + HexNumber(Selector.Field->SetupOffset) + " is " +
         std::to_string(Selector.Value);
}

}  // namespace

// Rebuilds what the driver saw from the firmware's call log and its variable store. The log must
// therefore still hold the driver's GetVariable call; without it Asked is not set and the result
// reads as if Setup was never requested.
SetupRead ReportSetupRead(const SimulatedFirmware& Firmware) {
  SetupRead Setup;
  if (const StoredVariable* Stored = Firmware.FindVariable(u"Setup", PlatformSetupGuid)) {
    Setup.StoredBytes = Stored->Data.size();
  }
  for (const FirmwareCall& Call : Firmware.Calls()) {
    // The empty check comes before Guids[0] is read. A variable named Setup under another GUID is
    // passed over.
    if (Call.Service != FirmwareService::GetVariable || Call.Name != u"Setup" || Call.Guids.empty() ||
        !SameGuid(Call.Guids[0], PlatformSetupGuid)) {
      continue;
    }
    Setup.Asked = true;
    Setup.Status = Call.Status;
    Setup.Injected = Call.Injected;
    // EFI_ERROR is false for warning codes as well as for success, so a read that ends in a
    // warning still counts as read; SetupReadLine then prints the status beside the byte count.
    Setup.Read = !EFI_ERROR(Call.Status);
    if (Setup.Read) {
      // The image is zeroed before the read, so bytes beyond those handed over stay 0.
      const StoredVariable* Stored = Firmware.FindVariable(u"Setup", PlatformSetupGuid);
      // A variable no longer in the store gives 0 bytes, which also keeps the loop below from
      // dereferencing a null Stored.
      Setup.BytesRead = Stored != nullptr ? std::min<size_t>(Call.SizeOut, Stored->Data.size()) : 0;
      Setup.Image.assign(PlatformSetupSize, 0);
      for (size_t Index = 0; Index < Setup.BytesRead && Index < PlatformSetupSize; Index++) {
        Setup.Image[Index] = Stored->Data[Index];
      }
    }
    // The first matching call decides; later reads of Setup in the log are ignored.
    break;
  }
  return Setup;
}

std::optional<UINT32> EfivarfsAttributePrefix(const std::vector<UINT8>& Bytes) {
  if (Bytes.size() < 4 || Bytes[1] != 0 || Bytes[2] != 0 || Bytes[3] != 0) return std::nullopt;
  UINT32 Word = Bytes[0];
  if ((Word & ~DefinedVariableAttributes) != 0 || (Word & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) return std::nullopt;
  return Word;
}

std::string SetupReadLine(const SetupRead& Setup) {
  const std::string Driver = std::to_string(PlatformSetupSize);
  std::string Line = "Setup: ";
  if (!Setup.Asked) {
    Line += "not read by the driver";
  } else if (Setup.Read) {
    Line += std::to_string(Setup.BytesRead) + " bytes read";
    if (Setup.Status != EFI_SUCCESS) Line += " (" + StatusInWords(Setup.Status, Setup.Injected) + ")";
    if (Setup.BytesRead < PlatformSetupSize) {
      Line += ", fewer than the " + Driver + " the driver reads: the bytes beyond them read as 0";
    }
  } else if (Setup.Status == EFI_NOT_FOUND && !Setup.Injected && !Setup.StoredBytes) {
    Line += "not stored (" + StatusInWords(Setup.Status, false) + "): built-in defaults published";
  } else if (Setup.Status == EFI_BUFFER_TOO_SMALL && !Setup.Injected && Setup.StoredBytes &&
             *Setup.StoredBytes > PlatformSetupSize) {
    Line += std::to_string(*Setup.StoredBytes) + " bytes stored, longer than the " + Driver +
            " the driver reads (" + StatusInWords(Setup.Status, false) + "): built-in defaults published";
  } else {
    Line += "not read (" + StatusInWords(Setup.Status, Setup.Injected) + "): built-in defaults published";
  }
  if (Setup.AttributePrefix) {
    std::string Words = AttributeWords(*Setup.AttributePrefix);
    Line += "; the file begins with " + SpacedHex({static_cast<UINT8>(*Setup.AttributePrefix), 0, 0, 0}) +
            ", which reads as efivarfs attributes (" + Words +
            "): it may be an efivarfs file with its attribute prefix, which --setup-efivarfs leaves out";
  }
  return Line;
}

JsonValue SetupReadJson(const SetupRead& Setup) {
  JsonValue Object;
  Object["asked"] = Setup.Asked;
  Object["status"] = Setup.Asked ? StatusJson(Setup.Status) : JsonValue(nullptr);
  Object["injected"] = Setup.Injected;
  Object["storedSize"] = Setup.StoredBytes ? JsonValue(*Setup.StoredBytes) : JsonValue(nullptr);
  Object["bytesRead"] = Setup.BytesRead;
  Object["defaultsPublished"] = !Setup.Read;
  Object["efivarfsAttributePrefix"] =
      Setup.AttributePrefix ? JsonValue(HexOfBytes({static_cast<UINT8>(*Setup.AttributePrefix), 0, 0, 0}))
                            : JsonValue(nullptr);
  Object["line"] = SetupReadLine(Setup);
  return Object;
}

std::vector<ExplainedPublication> ExplainPublications(const SetupRead& Setup,
                                                      const std::vector<PublicationReport>& Outcomes) {
  RegulatorySettings Settings;
  FillRegulatorySettings(&Settings, Setup.Read ? Setup.Image.data() : nullptr);
  const UINT8* Record = reinterpret_cast<const UINT8*>(&Settings);

  std::vector<ExplainedPublication> Explained;
  for (size_t Index = 0; Index < RegulatoryPublicationCount; Index++) {
    const RegulatoryPublication& Publication = RegulatoryPublications[Index];
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Publication.Variable];
    const PublicationReport& Outcome = Outcomes[Index];
    ExplainedPublication Entry;
    Entry.Name = Outcome.Name;
    Entry.Vendor = Outcome.Vendor;
    Entry.Stored = Outcome.Stored;
    Entry.Outcome = Outcome.Outcome;
    Entry.Data.assign(Layout.Size, 0);
    LayOutRegulatoryVariable(&Settings, Publication.Variable, Entry.Data.data());

    for (const LayoutRun& Layout : VariableLayout(Publication.Variable)) {
      ExplainedBytes Run;
      Run.Layout = Layout;
      Run.First = Layout.First;
      Run.Last = Layout.Last;
      Run.Bytes.assign(Entry.Data.begin() + Layout.First, Entry.Data.begin() + Layout.Last + 1);
      if (Layout.Field != nullptr) {
        Run.Field = Layout.Field;
        Run.FieldByte = Layout.FieldByte;
        Run.SetupOffset = Layout.SetupOffset;
        Run.Default = !Setup.Read;
        Run.BeyondRead = Setup.Read && Run.SetupOffset + Layout.Width() > Setup.BytesRead;
        Run.WholeField = Layout.WholeField;
      }
      if (Layout.Selector != nullptr) {
        UINT8 Value = Record[Layout.Selector->RecordOffset];
        Run.NotPublished = Value != RegulatorySelectorPublishes;
        bool Known = false;
        for (const ExplainedSelector& Seen : Entry.Selectors) Known = Known || Seen.Field == Layout.Selector;
        if (!Known) Entry.Selectors.push_back({Layout.Selector, Value});
      }
      Entry.Runs.push_back(Run);
    }
    Explained.push_back(std::move(Entry));
  }
  return Explained;
}

std::string FormatExplanation(const std::vector<ExplainedPublication>& Publications, const SetupRead& Setup) {
  std::string Text;
  for (const ExplainedPublication& Publication : Publications) {
    Text += Publication.Name + " (" + Publication.Vendor + "), " + std::to_string(Publication.Data.size()) +
            " bytes: " + SpacedHex(Publication.Data) + "\n";
    for (const ExplainedSelector& Selector : Publication.Selectors) {
      Text += "  " + SelectorSource(Selector, Setup) +
              (Selector.Value == RegulatorySelectorPublishes
                   ? ": values published"
                   : ": " + Publication.Name + " is " + NumberWords(Publication.Data.size()) + " zero bytes") +
              "\n";
    }
    for (const ExplainedBytes& Run : Publication.Runs) {
      Text += "  " + ByteRange("byte", Run.First, Run.Last) + ": " + SpacedHex(Run.Bytes) + ", ";
      if (Run.Field == nullptr) {
        Text += "constant 0\n";
        continue;
      }
      std::string Source = Run.Default ? ", built-in default"
                                       : " from Setup " + HexNumber(Run.SetupOffset) + ", " + std::to_string(Run.Bytes.size()) +
                                             (Run.Bytes.size() == 1 ? " byte" : " bytes");
      if (Run.NotPublished) {
        Text += "constant 0: " + FieldPartName(Run.Layout) + Source + ", not published\n";
        continue;
      }
      Text += FieldPartName(Run.Layout) + Source;
      if (Run.BeyondRead) Text += ", beyond the " + std::to_string(Setup.BytesRead) + " bytes read";
      if (Run.WholeField && (Run.Bytes.size() == 1 || Run.Bytes.size() == 2 || Run.Bytes.size() == 4)) {
        UINT64 Value = ReadLittleEndian(Run.Bytes.data(), Run.Bytes.size());
        Text += " (" + std::to_string(Value) + ", " + HexNumber(Value) + ")";
      }
      Text += "\n";
    }
    if (!Publication.Stored) {
      Text += "  not stored after this boot (" + Publication.Outcome + ")\n";
    } else if (*Publication.Stored != Publication.Data) {
      Text += "  stored after this boot: " + SpacedHex(*Publication.Stored) + " (" + Publication.Outcome + ")\n";
    }
  }
  return Text;
}

JsonValue FormatExplanationJson(const std::vector<ExplainedPublication>& Publications, const SetupRead& Setup) {
  JsonValue Array = JsonValue::array();
  for (const ExplainedPublication& Publication : Publications) {
    JsonValue Object;
    Object["name"] = Publication.Name;
    Object["vendor"] = Publication.Vendor;
    Object["data"] = HexOfBytes(Publication.Data);
    JsonValue Selectors = JsonValue::array();
    for (const ExplainedSelector& Selector : Publication.Selectors) {
      JsonValue Each;
      Each["field"] = Selector.Field->Name;
      Each["setupOffset"] = Setup.Read ? JsonValue(Selector.Field->SetupOffset) : JsonValue(nullptr);
      Each["value"] = Selector.Value;
      Each["publishes"] = Selector.Value == RegulatorySelectorPublishes;
      Selectors.push_back(std::move(Each));
    }
    Object["selectors"] = std::move(Selectors);
    JsonValue Bytes = JsonValue::array();
    for (const ExplainedBytes& Run : Publication.Runs) {
      JsonValue Each;
      Each["first"] = Run.First;
      Each["last"] = Run.Last;
      Each["data"] = HexOfBytes(Run.Bytes);
      if (Run.Field == nullptr) {
        Each["source"] = "constant";
      } else {
        Each["source"] = Run.NotPublished ? "not published" : Run.Default ? "default" : "setup";
        Each["field"] = Run.Field->Name;
        Each["fieldByte"] = Run.FieldByte;
        Each["setupOffset"] = Run.Default ? JsonValue(nullptr) : JsonValue(Run.SetupOffset);
        Each["width"] = Run.Bytes.size();
        Each["beyondRead"] = Run.BeyondRead;
      }
      Bytes.push_back(std::move(Each));
    }
    Object["bytes"] = std::move(Bytes);
    Object["stored"] = Publication.Stored ? JsonValue(HexOfBytes(*Publication.Stored)) : JsonValue(nullptr);
    Array.push_back(std::move(Object));
  }
  return Array;
}
