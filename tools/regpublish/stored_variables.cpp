// decode, check and make-setup: published variables read back through the same layout
// rows the driver publishes them from.
#include "tools/regpublish/stored_variables.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/common/file_bytes.h"
#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/little_endian.h"
#include "host/common/message_text.h"
#include "host/common/output_file.h"
#include "host/common/utf8_text.h"
#include "host/firmware/efivarfs_store.h"
#include "host/firmware/variable_store.h"
#include "host/uboot/uboot_variable_file.h"
#include "platform/guids.h"
#include "regulatory/publisher.h"
#include "regulatory/settings.h"
#include "tools/regpublish/layout.h"

namespace {

constexpr UINT32 PublishedAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// No variable file or U-Boot store a tool reads is anywhere near this.
constexpr size_t MaximumVariableFile = 16u << 20;
constexpr char UbootMagic[8] = {'U', 'b', 'E', 'f', 'i', 'V', 'a', 1};

// A field's value in words: a whole field of 1, 2 or 4 bytes as its number, anything else
// as its bytes.
std::string FieldValue(const UINT8* Bytes, size_t Width, bool WholeNumber) {
  if (WholeNumber && (Width == 1 || Width == 2 || Width == 4)) {
    UINT64 Value = ReadLittleEndian(Bytes, Width);
    return std::to_string(Value) + " (" + HexNumber(Value) + ")";
  }
  return SpacedHexOfBytes(Bytes, Width);
}

bool IsDataField(const char* Name) {
  size_t Length = std::strlen(Name);
  return Length > 4 && std::strcmp(Name + Length - 4, "Data") == 0;
}

// One variable as the inputs hold it.
struct FoundVariable {
  std::string Source;  // the file it came from, for the report
  VariableKey Key;
  StoredVariable Stored;
};

bool IsSetup(const VariableKey& Key) { return Key.Name == u"Setup" && SameGuid(Key.Guid, PlatformSetupGuid); }

// The report of one publication's bytes, run by run.
std::string DecodePublication(size_t Publication, const StoredVariable& Stored) {
  const RegulatoryPublication& Entry = RegulatoryPublications[Publication];
  const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Entry.Variable];
  std::string Text;
  if (Stored.Attributes != PublishedAttributes) {
    Text += "  attributes " + HexNumber(Stored.Attributes) + " (" + AttributeWords(Stored.Attributes) +
            "), where the driver publishes 0x7 (" + AttributeWords(PublishedAttributes) + ")\n";
  }
  if (Stored.Data.size() != Layout.Size) {
    return Text + "  " + std::to_string(Stored.Data.size()) + " bytes, where the driver publishes " +
           std::to_string(Layout.Size) + ": not decoded\n";
  }
  const RegulatorySettingsField* Selector = nullptr;
  for (const LayoutRun& Run : VariableLayout(Entry.Variable)) {
    const UINT8* Bytes = Stored.Data.data() + Run.First;
    Text += "  " + ByteRange("byte", Run.First, Run.Last) + ": ";
    if (Run.Field == nullptr) {
      bool Zero = true;
      for (size_t Index = 0; Index < Run.Width(); Index++) Zero = Zero && Bytes[Index] == 0;
      Text += SpacedHexOfBytes(Bytes, Run.Width()) + (Zero ? ", constant 0\n" : ", not 0 as the driver always publishes them\n");
      continue;
    }
    if (Run.Selector != nullptr) Selector = Run.Selector;
    Text += FieldPartName(Run) + " = " + FieldValue(Bytes, Run.Width(), Run.WholeField && !IsDataField(Run.Field->Name)) +
            ", from Setup " + SetupRange(Run.SetupOffset, Run.Width()) + "\n";
  }
  if (Selector != nullptr) {
    Text += "  published only while " + std::string(Selector->Name) + " (Setup " + HexNumber(Selector->SetupOffset) +
            ") is " + std::to_string(RegulatorySelectorPublishes) + "; otherwise all " + std::to_string(Layout.Size) +
            " bytes are 0\n";
  }
  return Text;
}

// "Setup" as the driver reads it: each record field at its Setup offset.
std::string DecodeSetup(const StoredVariable& Stored) {
  std::string Text;
  if (Stored.Data.size() > PlatformSetupSize) {
    return "  " + std::to_string(Stored.Data.size()) + " bytes, longer than the " + std::to_string(PlatformSetupSize) +
           " the driver reads: the driver publishes its built-in defaults\n";
  }
  std::vector<UINT8> Image(PlatformSetupSize, 0);
  std::copy(Stored.Data.begin(), Stored.Data.end(), Image.begin());
  if (Stored.Data.size() < PlatformSetupSize) {
    Text += "  " + std::to_string(Stored.Data.size()) + " bytes, fewer than the " + std::to_string(PlatformSetupSize) +
            " the driver reads: the bytes beyond them read as 0\n";
  }
  for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
    std::string Name = Field.Name;
    bool Whole = FieldWidth(Field) == Field.Width;
    if (!Whole) Name += " " + ByteRange("byte", Field.FieldByte, Field.FieldByte + Field.Width - 1);
    Text += "  Setup " + SetupRange(Field.SetupOffset, Field.Width) + ": " + Name + " = " +
            FieldValue(Image.data() + Field.SetupOffset, Field.Width, Whole && !IsDataField(Field.Name)) + "\n";
  }
  return Text;
}

// The variable's first line; "Setup" is too long to show whole, its fields follow.
std::string Header(const FoundVariable& Variable) {
  std::string Line = Variable.Source + ": " + Utf8FromUcs2(Variable.Key.Name) + " (" +
                     (IsSetup(Variable.Key) ? std::string("platform settings")
                                            : VendorWords(Variable.Key.Guid).value_or(GuidText(Variable.Key.Guid))) +
                     "), attributes " + HexNumber(Variable.Stored.Attributes) + ", " +
                     std::to_string(Variable.Stored.Data.size()) + " bytes";
  if (IsSetup(Variable.Key)) return Line + "\n";
  return Line + ": " + SpacedHexOfBytes(Variable.Stored.Data.data(), Variable.Stored.Data.size()) + "\n";
}

bool ReadStoreFolder(const std::string& Folder, std::vector<FoundVariable>* Found, std::string* Error) {
  VariableStore Store;
  if (!LoadEfivarfsStore(Folder, &Store, Error)) return false;
  for (const auto& [Key, Stored] : Store) {
    std::string FileName;
    std::string Ignored;
    VariableFileName(Key.Name, Key.Guid, &FileName, &Ignored);
    Found->push_back({(std::filesystem::path(Folder) / FileName).string(), Key, Stored});
  }
  return true;
}

bool ReadVariableFile(const std::string& Path, std::vector<FoundVariable>* Found, std::string* Error) {
  std::vector<UINT8> Bytes;
  if (!ReadBoundedFile(Path, MaximumVariableFile, &Bytes, Error)) {
    *Error = "\"" + Path + "\": " + *Error;
    return false;
  }
  if (Bytes.size() >= 16 && std::memcmp(Bytes.data() + 8, UbootMagic, sizeof(UbootMagic)) == 0) {
    UbootVariableFile File = ParseUbootVariableFile(Bytes);
    if (!File.Ok) {
      *Error = "\"" + Path + "\": not a well-formed U-Boot variable file: " + File.Error;
      return false;
    }
    for (const UbootStoredVariable& Variable : File.Variables) {
      Found->push_back({Path, {Variable.Name, Variable.Guid}, {Variable.Attributes, Variable.Data}});
    }
    return true;
  }
  VariableKey Key;
  std::string NameError;
  if (!ParseVariableFileName(std::filesystem::path(Path).filename().string(), &Key, &NameError)) {
    *Error = "\"" + Path + "\": neither an efivarfs file (" + NameError + ") nor U-Boot's ubootefi.var";
    return false;
  }
  if (Bytes.size() < 4) {
    *Error = "\"" + Path + "\": " + std::to_string(Bytes.size()) +
             " bytes, shorter than the 4 attribute bytes of an efivarfs file";
    return false;
  }
  Found->push_back({Path, Key, {ReadLittleEndian32(Bytes.data()), std::vector<UINT8>(Bytes.begin() + 4, Bytes.end())}});
  return true;
}

bool IsFolder(const std::string& Path) {
  struct stat Status;
  return ::stat(Path.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode);
}

}  // namespace

int DecodeVariables(const std::vector<std::string>& Inputs, std::string* Output, std::string* Error) {
  if (Inputs.empty()) {
    *Error = "decode needs at least one FILE: an efivarfs file, a store folder or ubootefi.var";
    return VariablesBadInput;
  }
  std::vector<FoundVariable> Found;
  for (const std::string& Input : Inputs) {
    bool Read = IsFolder(Input) ? ReadStoreFolder(Input, &Found, Error) : ReadVariableFile(Input, &Found, Error);
    if (!Read) return VariablesBadInput;
  }
  std::string Text;
  size_t Skipped = 0;
  for (const FoundVariable& Variable : Found) {
    std::optional<size_t> Publication = PublicationOf(Utf8FromUcs2(Variable.Key.Name), Variable.Key.Guid);
    if (Publication) {
      Text += Header(Variable) + DecodePublication(*Publication, Variable.Stored);
    } else if (IsSetup(Variable.Key)) {
      Text += Header(Variable) + DecodeSetup(Variable.Stored);
    } else {
      Skipped++;
    }
  }
  if (Skipped != 0) {
    Text += std::to_string(Skipped) + (Skipped == 1 ? " variable" : " variables") +
            " neither \"Setup\" nor a publication of the driver: not decoded\n";
  }
  *Output = Text;
  return VariablesAgree;
}

int CheckStore(const std::string& Input, std::string* Output, std::string* Error) {
  std::vector<FoundVariable> Found;
  bool Read = IsFolder(Input) ? ReadStoreFolder(Input, &Found, Error) : ReadVariableFile(Input, &Found, Error);
  if (!Read) return VariablesBadInput;
  VariableStore Store;
  for (const FoundVariable& Variable : Found) Store[Variable.Key] = Variable.Stored;

  std::string Text;
  RegulatorySettings Settings;
  auto Setup = Store.find(VariableKey{u"Setup", PlatformSetupGuid});
  if (Setup == Store.end()) {
    FillRegulatorySettings(&Settings, nullptr);
    Text += "Setup: not stored: the driver publishes its built-in defaults\n";
  } else if (Setup->second.Data.size() > PlatformSetupSize) {
    FillRegulatorySettings(&Settings, nullptr);
    Text += "Setup: " + std::to_string(Setup->second.Data.size()) + " bytes, longer than the " +
            std::to_string(PlatformSetupSize) + " the driver reads: the driver publishes its built-in defaults\n";
  } else {
    std::vector<UINT8> Image(PlatformSetupSize, 0);
    std::copy(Setup->second.Data.begin(), Setup->second.Data.end(), Image.begin());
    FillRegulatorySettings(&Settings, Image.data());
    Text += "Setup: " + std::to_string(Setup->second.Data.size()) + " bytes read" +
            (Setup->second.Data.size() < PlatformSetupSize ? ", the bytes beyond them read as 0\n" : "\n");
  }

  size_t Agreeing = 0;
  for (size_t Index = 0; Index < RegulatoryPublicationCount; Index++) {
    const RegulatoryPublication& Publication = RegulatoryPublications[Index];
    const RegulatoryVariableLayout& Layout = RegulatoryVariableLayouts[Publication.Variable];
    Text += VariableName(Publication.Variable) + " (" + *VendorWords(*Publication.VendorGuid) + "): ";
    std::vector<UINT8> Expected(Layout.Size);
    LayOutRegulatoryVariable(&Settings, Publication.Variable, Expected.data());
    std::u16string WideName(Layout.Name);
    auto Stored = Store.find(VariableKey{WideName, *Publication.VendorGuid});
    if (Stored == Store.end()) {
      Text += "not stored\n";
      continue;
    }
    std::vector<std::string> Faults;
    if (Stored->second.Attributes != PublishedAttributes) {
      Faults.push_back("attributes " + HexNumber(Stored->second.Attributes) + " where the driver publishes 0x7");
    }
    const std::vector<UINT8>& Data = Stored->second.Data;
    if (Data.size() != Expected.size()) {
      Faults.push_back(std::to_string(Data.size()) + " bytes where the driver publishes " + std::to_string(Expected.size()));
    }
    for (size_t Byte = 0; Byte < std::min(Data.size(), Expected.size()); Byte++) {
      if (Data[Byte] == Expected[Byte]) continue;
      std::string Source = "constant 0";
      for (const LayoutRun& Run : VariableLayout(Publication.Variable)) {
        if (Byte < Run.First || Byte > Run.Last || Run.Field == nullptr) continue;
        size_t Into = Byte - Run.First;
        Source = std::string(Run.Field->Name) + " byte " + std::to_string(Run.FieldByte + Into) + ", from Setup " +
                 HexNumber(Run.SetupOffset + Into);
      }
      Faults.push_back("byte " + std::to_string(Byte) + " (" + Source + ") is " + HexOfBytes({Data[Byte]}) +
                       " where the driver publishes " + HexOfBytes({Expected[Byte]}));
      break;
    }
    if (Faults.empty()) {
      Agreeing++;
      Text += "agrees\n";
      continue;
    }
    for (size_t Each = 0; Each < Faults.size(); Each++) Text += (Each == 0 ? "" : "; ") + Faults[Each];
    Text += "\n";
  }
  Text += std::to_string(Agreeing) + " of " + std::to_string(RegulatoryPublicationCount) +
          " publications agree with what the driver publishes from this store's \"Setup\"\n";
  *Output = Text;
  return Agreeing == RegulatoryPublicationCount ? VariablesAgree : VariablesDiffer;
}

int MakeSetup(const MakeSetupRequest& Request, std::string* Output, std::string* Error) {
  if (Request.Out.empty()) {
    *Error = "make-setup needs -o FILE";
    return VariablesBadInput;
  }
  std::vector<UINT8> Image(PlatformSetupSize, 0);
  if (Request.From) {
    std::vector<UINT8> From;
    if (!ReadBoundedFile(*Request.From, 1u << 20, &From, Error)) {
      *Error = "--from \"" + *Request.From + "\": " + *Error;
      return VariablesBadInput;
    }
    if (From.size() > PlatformSetupSize) {
      *Error = "--from \"" + *Request.From + "\": " + std::to_string(From.size()) + " bytes, longer than the " +
               std::to_string(PlatformSetupSize) + " of a \"Setup\" the driver reads";
      return VariablesBadInput;
    }
    std::copy(From.begin(), From.end(), Image.begin());
  }
  std::vector<std::string> Set;
  for (const std::string& Assignment : Request.Assignments) {
    size_t Equals = Assignment.find('=');
    std::string Name = Assignment.substr(0, Equals);
    const RegulatorySettingsField* First = nullptr;
    for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
      if (Name == Field.Name) {
        First = &Field;
        break;
      }
    }
    if (Equals == std::string::npos || First == nullptr) {
      std::string Names;
      for (const RegulatorySettingsField& Field : RegulatorySettingsFields) {
        if (Field.FieldByte == 0) Names += (Names.empty() ? "" : ", ") + std::string(Field.Name);
      }
      *Error = Equals == std::string::npos ? "\"" + Assignment + "\" is not FIELD=VALUE (fields: " + Names + ")"
                                           : "unknown field \"" + Name + "\" (fields: " + Names + ")";
      return VariablesBadInput;
    }
    for (const std::string& Done : Set) {
      if (Done == Name) {
        *Error = "field " + Name + " is given twice";
        return VariablesBadInput;
      }
    }
    std::string Value = Assignment.substr(Equals + 1);
    const size_t Width = FieldWidth(*First);
    std::vector<UINT8> Bytes;
    if (IsDataField(First->Name)) {
      std::string HexError;
      if (!BytesOfHexText(Value, &Bytes, &HexError) || Bytes.size() != Width) {
        *Error = Name + "=" + Value + ": " +
                 (HexError.empty() ? std::to_string(Bytes.size()) + " bytes where " + Name + " has " + std::to_string(Width)
                                   : HexError);
        return VariablesBadInput;
      }
    } else {
      errno = 0;
      char* End = nullptr;
      bool Hex = Value.size() > 2 && Value[0] == '0' && (Value[1] == 'x' || Value[1] == 'X');
      unsigned long long Number = std::strtoull(Value.c_str() + (Hex ? 2 : 0), &End, Hex ? 16 : 10);
      bool Digits = !Value.empty() && Value.find_first_not_of(Hex ? "0123456789abcdefABCDEFxX" : "0123456789") == std::string::npos;
      if (!Digits || End == nullptr || *End != 0 || errno == ERANGE || (Width < 8 && Number >> (8 * Width) != 0)) {
        *Error = Name + "=" + Value + ": not a number of " + std::to_string(Width) + (Width == 1 ? " byte" : " bytes") +
                 " (decimal, or hexadecimal after 0x)";
        return VariablesBadInput;
      }
      for (size_t Index = 0; Index < Width; Index++) Bytes.push_back(static_cast<UINT8>(Number >> (8 * Index)));
    }
    // A field split across two stretches of Setup (BrdsData) is written row by row.
    for (const RegulatorySettingsField& Row : RegulatorySettingsFields) {
      if (std::strcmp(Row.Name, First->Name) != 0) continue;
      std::copy(Bytes.begin() + Row.FieldByte, Bytes.begin() + Row.FieldByte + Row.Width, Image.begin() + Row.SetupOffset);
    }
    Set.push_back(Name);
  }
  std::vector<UINT8> File = Image;
  if (Request.Efivarfs) {
    const UINT8 Attributes[4] = {static_cast<UINT8>(PublishedAttributes), 0, 0, 0};
    File.insert(File.begin(), Attributes, Attributes + sizeof(Attributes));
  }
  std::string Target;
  if (!OutputTarget(Request.Out, &Target, Error)) {
    *Error = "-o \"" + Request.Out + "\": " + *Error;
    return VariablesBadInput;
  }
  if (!WriteFileWhole(Target, File, Error)) {
    *Error = "-o \"" + Request.Out + "\": " + *Error;
    return VariablesDiffer;
  }
  std::string Fields;
  for (const std::string& Name : Set) Fields += (Fields.empty() ? "" : ", ") + Name;
  *Output = Request.Out + ": " + std::to_string(File.size()) + " bytes written, a " + std::to_string(PlatformSetupSize) +
            "-byte \"Setup\"" + (Request.Efivarfs ? " after 4 efivarfs attribute bytes" : "") +
            (Request.From ? " from \"" + *Request.From + "\"" : " of zeros") +
            (Fields.empty() ? std::string(", no field set") : " with " + Fields + " set") + "\n";
  return VariablesAgree;
}
