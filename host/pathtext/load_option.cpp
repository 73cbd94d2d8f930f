// Decoding load options and BootOrder from their stored bytes.
#include "host/pathtext/load_option.h"

#include <cstdio>

#include "host/common/little_endian.h"

namespace {

// Offsets within a load option.
constexpr size_t AttributesOffset = 0;
constexpr size_t FilePathListLengthOffset = 4;
constexpr size_t DescriptionOffset = 6;

}  // namespace

// One Offset walks the record front to back, and each length is checked before the bytes it covers
// are read. Option moves into Result only at the end, so a failed decode returns an empty Option.
LoadOptionResult DecodeLoadOption(const uint8_t* Data, size_t Size) {
  LoadOptionResult Result;
  if (Size < DescriptionOffset) {
    Result.Error = "load option of " + std::to_string(Size) + " bytes is shorter than its 6-byte header";
    return Result;
  }
  LoadOption Option;
  Option.Attributes = ReadLittleEndian32(Data + AttributesOffset);
  size_t PathListLength = ReadLittleEndian16(Data + FilePathListLengthOffset);
  size_t Offset = DescriptionOffset;
  bool Terminated = false;
  // Offset starts at 6, no more than Size, and grows by 2 only while 2 bytes remain, so the
  // subtraction cannot wrap. A lone last byte is left unread and the description counts as
  // unterminated.
  while (Size - Offset >= 2) {
    uint16_t Unit = ReadLittleEndian16(Data + Offset);
    Offset += 2;
    if (Unit == 0) {
      Terminated = true;
      break;
    }
    Option.Description.push_back(static_cast<char16_t>(Unit));
  }
  if (!Terminated) {
    Result.Error = "description starting at byte offset 6 has no terminating 0 within the " + std::to_string(Size) +
                   " bytes of the load option";
    return Result;
  }
  // With Size 20 and the description "Hi", Offset is now 12, so a path list of 8 bytes passes and
  // one of 9 is refused.
  if (PathListLength > Size - Offset) {
    Result.Error = "file path list at byte offset " + std::to_string(Offset) + " (" + std::to_string(PathListLength) +
                   " bytes) runs past the end of the " + std::to_string(Size) + " bytes of the load option";
    return Result;
  }
  Option.FilePathList.assign(Data + Offset, Data + Offset + PathListLength);
  Offset += PathListLength;
  // Empty when the path list ends exactly at Size.
  Option.OptionalData.assign(Data + Offset, Data + Size);
  Result.Ok = true;
  Result.Option = std::move(Option);
  return Result;
}

LoadOptionResult DecodeLoadOptionFile(const std::vector<uint8_t>& File) {
  if (File.size() < EfivarfsAttributeBytes) {
    LoadOptionResult Result;
    Result.Error = "file of " + std::to_string(File.size()) + " bytes is shorter than the 4 bytes of attributes";
    return Result;
  }
  // The skipped bytes are the variable's attributes, not the load option's own. Byte offsets in
  // errors therefore count from the load option, 4 less than in the file.
  LoadOptionResult Result =
      DecodeLoadOption(File.data() + EfivarfsAttributeBytes, File.size() - EfivarfsAttributeBytes);
  return Result;
}

BootOrderResult DecodeBootOrderFile(const std::vector<uint8_t>& File) {
  BootOrderResult Result;
  if (File.size() < EfivarfsAttributeBytes) {
    Result.Error = "file of " + std::to_string(File.size()) + " bytes is shorter than the 4 bytes of attributes";
    return Result;
  }
  size_t DataBytes = File.size() - EfivarfsAttributeBytes;
  // An even count also keeps the last 2-byte read below inside the file.
  if (DataBytes % 2 != 0) {
    Result.Error = "BootOrder holds " + std::to_string(DataBytes) + " bytes, not a whole number of 16-bit entries";
    return Result;
  }
  // A file of just the 4 attribute bytes gives an empty order that is still Ok.
  for (size_t Offset = EfivarfsAttributeBytes; Offset < File.size(); Offset += 2) {
    Result.Order.push_back(ReadLittleEndian16(File.data() + Offset));
  }
  Result.Ok = true;
  return Result;
}

std::string GlobalVariableFileName(const std::string& Name) {
  // The global variable GUID 8BE4DF61-93CA-11D2-AA0D-00E098032B8C, as efivarfs writes it.
  return Name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c";
}

std::string BootOptionName(uint16_t Number) {
  char Name[16];
  // A 16-bit number needs at most four hex digits, so the name is 8 characters and fits with its
  // 0.
  std::snprintf(Name, sizeof(Name), "Boot%04X", static_cast<unsigned>(Number));
  return Name;
}
