// Fuzzes the boot entry decoders of `devpath boot`: a load option (bare, or as an
// efivarfs file) whose paths are then printed as the tool prints them, and a BootOrder
// file. Inputs sit in allocations of exactly their size.
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/pathtext/load_option.h"
#include "host/pathtext/path_text.h"
#include "tests/support/load_option_bytes.h"

namespace {

// The bytes of a decoded load option, laid out again: they must be the bytes decoded.
std::vector<uint8_t> Encode(const LoadOption& Option) {
  return LoadOptionBytes(Option.Attributes, Option.Description, Option.FilePathList, Option.OptionalData);
}

// Prints each path of the list as `devpath boot` does, path after path.
void PrintPathList(const std::vector<uint8_t>& List, bool DisplayOnly) {
  SimulatedFirmware::Instance().Reset();
  PathTextTables Tables = LinkedPathTextTables();
  size_t Offset = 0;
  while (Offset < List.size()) {
    PathToTextResult Result = DevicePathToText(Tables, List.data() + Offset, List.size() - Offset, DisplayOnly, false);
    RequireNoLeak("DevicePathToText");
    if (!Result.Ok) break;
    if (Result.PathLength < 4 || Result.PathLength > List.size() - Offset) Finding("PathLength outside the list");
    Offset += Result.PathLength;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  std::vector<uint8_t> Bytes = Input.RestAsBytes();
  switch (Mode % 3) {
    case 0:
    case 1: {
      bool File = Mode % 3 == 1;
      LoadOptionResult Result = File ? DecodeLoadOptionFile(Bytes) : DecodeLoadOption(Bytes.data(), Bytes.size());
      if (!Result.Ok) {
        RequireOneLine(Result.Error, "DecodeLoadOption");
        break;
      }
      std::vector<uint8_t> Decoded(Bytes.begin() + (File ? EfivarfsAttributeBytes : 0), Bytes.end());
      if (Encode(Result.Option) != Decoded) Finding("the decoded load option does not lay out as its bytes");
      for (char16_t Unit : Result.Option.Description) {
        if (Unit == 0) Finding("the description holds its terminating 0");
      }
      if (Result.Option.Active() != ((Result.Option.Attributes & LoadOptionActive) != 0)) Finding("Active()");
      PrintPathList(Result.Option.FilePathList, Mode & 4);
      break;
    }
    case 2: {
      BootOrderResult Result = DecodeBootOrderFile(Bytes);
      bool WellFormed = Bytes.size() >= EfivarfsAttributeBytes && (Bytes.size() - EfivarfsAttributeBytes) % 2 == 0;
      if (Result.Ok != WellFormed) Finding("DecodeBootOrderFile: Ok for a malformed file, or not Ok for a good one");
      if (!Result.Ok) {
        RequireOneLine(Result.Error, "DecodeBootOrderFile");
        break;
      }
      if (Result.Order.size() != (Bytes.size() - EfivarfsAttributeBytes) / 2) Finding("BootOrder: wrong count");
      for (size_t Index = 0; Index < Result.Order.size(); Index++) {
        size_t At = EfivarfsAttributeBytes + 2 * Index;
        if (Result.Order[Index] != (Bytes[At] | (Bytes[At + 1] << 8))) Finding("BootOrder: wrong option number");
      }
      break;
    }
  }
  return 0;
}
