// Boot entries as the firmware stores them: load options and the BootOrder list, read
// from the bytes of an efivarfs file or of the variable itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The attribute bit that marks a load option as active.
constexpr uint32_t LoadOptionActive = 0x00000001u;

// Bytes in front of a variable's data in an efivarfs file: the variable's attributes.
constexpr size_t EfivarfsAttributeBytes = 4;

struct LoadOption {
  uint32_t Attributes = 0;
  std::u16string Description;         // without its terminating 0
  std::vector<uint8_t> FilePathList;  // one or more device paths, as stored
  std::vector<uint8_t> OptionalData;  // whatever follows the paths
  bool Active() const { return (Attributes & LoadOptionActive) != 0; }
};

struct LoadOptionResult {
  bool Ok = false;
  LoadOption Option;
  std::string Error;  // one line, when not Ok
};

// Decodes a load option: 32-bit attributes, 16-bit file-path-list length, the
// description as UCS-2 text ending with a 0 unit, the file path list, optional data.
// Every field is checked against Size: a record too short for the fixed fields, a
// description without its 0 within the record, or a path list running past the end is
// not Ok, with an error naming the byte offset. The paths themselves are not read.
LoadOptionResult DecodeLoadOption(const uint8_t* Data, size_t Size);

// The same for an efivarfs file: 4 bytes of attributes, then the load option.
LoadOptionResult DecodeLoadOptionFile(const std::vector<uint8_t>& File);

struct BootOrderResult {
  bool Ok = false;
  std::vector<uint16_t> Order;  // option numbers, in boot order
  std::string Error;
};

// An efivarfs BootOrder file: 4 bytes of attributes, then 16-bit option numbers. A file
// shorter than 4 bytes or with an odd number of data bytes is not Ok.
BootOrderResult DecodeBootOrderFile(const std::vector<uint8_t>& File);

// The efivarfs file name of a global variable: "BootOrder" ->
// "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c".
std::string GlobalVariableFileName(const std::string& Name);

// "Boot0001", "Boot00A0": the variable name of a load option number.
std::string BootOptionName(uint16_t Number);
