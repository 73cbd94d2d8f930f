// The publications' byte layout as runs, from the regulatory/ tables.
#include "tools/regpublish/layout.h"

#include <algorithm>
#include <cstring>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "platform/guids.h"

const RegulatorySettingsField* FieldOfRecordByte(size_t RecordOffset) {
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    if (RecordOffset >= Field.RecordOffset && RecordOffset < Field.RecordOffset + Field.Width) {
      return &Field;
    }
  }
  return nullptr;
}

size_t FieldWidth(const RegulatorySettingsField& Row) {
  size_t Width = 0;
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    if (std::strcmp(Field.Name, Row.Name) == 0) Width += Field.Width;
  }
  return Width;
}

std::string ByteRange(const char* Noun, size_t First, size_t Last) {
  return First == Last ? std::string(Noun) + " " + std::to_string(First)
                       : std::string(Noun) + "s " + std::to_string(First) + "-" + std::to_string(Last);
}

std::string SetupRange(UINT16 Offset, size_t Width) {
  return Width == 1 ? HexNumber(Offset) : HexNumber(Offset) + "-" + HexNumber(Offset + Width - 1);
}

std::string FieldPartName(const LayoutRun& Run) {
  std::string Name = Run.Field->Name;
  if (Run.WholeField) return Name;
  return Name + " " + ByteRange("byte", Run.FieldByte, Run.FieldByte + Run.Width() - 1);
}

std::vector<LayoutRun> VariableLayout(UINT8 Variable) {
  const size_t Size = RegulatoryVariableLayouts[Variable].Size;
  // Each data byte belongs to at most one placement; a placement is split further where
  // it crosses from one field row to the next, so every run names one source.
  std::vector<LayoutRun> Placed;
  for (const RegulatoryPlacement& Placement : RegulatoryPlacements) {
    if (Placement.Variable != Variable) continue;
    const RegulatorySettingsField* Selector =
        Placement.SelectorOffset == RegulatoryNoSelector ? nullptr : FieldOfRecordByte(Placement.SelectorOffset);
    size_t Done = 0;
    while (Done < Placement.Width) {
      size_t RecordOffset = Placement.RecordOffset + Done;
      const RegulatorySettingsField* Field = FieldOfRecordByte(RecordOffset);
      size_t InRow = RecordOffset - Field->RecordOffset;
      size_t Count = std::min<size_t>(Placement.Width - Done, Field->Width - InRow);
      LayoutRun Run;
      Run.First = Placement.DataOffset + Done;
      Run.Last = Run.First + Count - 1;
      Run.Field = Field;
      Run.FieldByte = Field->FieldByte + InRow;
      Run.SetupOffset = static_cast<UINT16>(Field->SetupOffset + InRow);
      Run.RecordOffset = RecordOffset;
      Run.Selector = Selector;
      Run.WholeField = Run.FieldByte == 0 && Count == FieldWidth(*Field);
      Placed.push_back(Run);
      Done += Count;
    }
  }
  // The runs in byte order, with the bytes between them as constant zeros.
  std::sort(Placed.begin(), Placed.end(), [](const LayoutRun& A, const LayoutRun& B) { return A.First < B.First; });
  std::vector<LayoutRun> Runs;
  size_t Next = 0;
  for (const LayoutRun& Run : Placed) {
    if (Run.First > Next) {
      LayoutRun Zero;
      Zero.First = Next;
      Zero.Last = Run.First - 1;
      Runs.push_back(Zero);
    }
    Runs.push_back(Run);
    Next = Run.Last + 1;
  }
  if (Next < Size) {
    LayoutRun Zero;
    Zero.First = Next;
    Zero.Last = Size - 1;
    Runs.push_back(Zero);
  }
  return Runs;
}

std::string VariableName(UINT8 Variable) {
  // The names are plain ASCII.
  std::string Name;
  for (const CHAR16* Unit = RegulatoryVariableLayouts[Variable].Name; *Unit != 0; Unit++) {
    Name += static_cast<char>(*Unit);
  }
  return Name;
}

std::optional<UINT8> VariableOfName(const std::string& Name) {
  for (UINT8 Variable = 0; Variable < RegulatoryVariableCount; Variable++) {
    if (VariableName(Variable) == Name) return Variable;
  }
  return std::nullopt;
}

std::optional<std::string> VendorWords(const EFI_GUID& Guid) {
  if (SameGuid(Guid, WirelessVendorGuid)) return std::string("Wi-Fi");
  if (SameGuid(Guid, BluetoothVendorGuid)) return std::string("Bluetooth");
  return std::nullopt;
}

std::optional<size_t> PublicationOf(const std::string& Name, const EFI_GUID& Guid) {
  std::optional<UINT8> Variable = VariableOfName(Name);
  if (!Variable) return std::nullopt;
  for (size_t Index = 0; Index < RegulatoryPublicationCount; Index++) {
    if (RegulatoryPublications[Index].Variable == *Variable && SameGuid(*RegulatoryPublications[Index].VendorGuid, Guid)) {
      return Index;
    }
  }
  return std::nullopt;
}

std::string AttributeWords(UINT32 Attributes) {
  struct AttributeName {
    UINT32 Bit;
    const char* Words;
  };
  static const AttributeName Names[] = {
      {0x01, "non-volatile"},
      {0x02, "boot-service access"},
      {0x04, "runtime access"},
      {0x08, "hardware error record"},
      {0x10, "authenticated write access"},
      {0x20, "time-based authenticated write access"},
      {0x40, "append write"},
  };
  std::string Words;
  for (const AttributeName& Name : Names) {
    if ((Attributes & Name.Bit) != 0) Words += (Words.empty() ? "" : ", ") + std::string(Name.Words);
  }
  if ((Attributes & ~DefinedVariableAttributes) != 0) {
    Words += (Words.empty() ? "" : ", ") + std::string("undefined bits ") + HexNumber(Attributes & ~DefinedVariableAttributes);
  }
  return Words.empty() ? "none" : Words;
}
