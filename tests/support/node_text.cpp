// Node-level formatting and parsing through one backend's tables.
#include "tests/support/node_text.h"

#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"
#include "tests/support/text_util.h"

// Looks up formatters and parsers in a backend's tables and runs them on plain, unguarded copies
// of the input. Failures are reported in the result instead of thrown: HasRow or HasParser stays
// false when no routine was called, and BufferFault names a broken buffer rule. Whatever the
// routine allocated is copied out and then returned to the simulated firmware's pool.
NodeFormatter FindFormatter(const LibraryBackend& Backend, uint8_t Type, uint8_t SubType) {
  return FindNodeFormatter(Backend.Formatters, Type, SubType);
}

NodeParser FindParser(const LibraryBackend& Backend, const std::string& Name) {
  return FindNodeParser(Backend.Parsers, Wide(Name));
}

FormatResult FormatNodeBytes(const LibraryBackend& Backend, const std::vector<uint8_t>& Node, bool DisplayOnly,
                             bool AllowShortcuts) {
  FormatResult Result;
  if (Node.size() < NodeHeaderLength) {
    return Result;
  }
  NodeFormatter Formatter = FindFormatter(Backend, Node[0], Node[1]);
  if (Formatter == nullptr) {
    return Result;
  }
  Result.HasRow = true;
  PathTextBuffer Buffer = {};
  Formatter(&Buffer, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.data()), DisplayOnly, AllowShortcuts);
  if (Buffer.Text != nullptr) {
    // The capacity check comes first, so the terminator below is read only when it lies inside the
    // claimed buffer.
    if (Buffer.CapacityBytes < 2 * Buffer.TextLength + 2) {
      Result.BufferFault = "CapacityBytes below 2 * TextLength + 2";
    } else if (Buffer.Text[Buffer.TextLength] != 0) {
      Result.BufferFault = "Text not terminated at TextLength";
    } else {
      Result.Text = Narrow(std::u16string(Buffer.Text, Buffer.TextLength));
    }
    SimulatedFirmware::Instance().BootServices()->FreePool(Buffer.Text);
  } else if (Buffer.TextLength != 0 || Buffer.CapacityBytes != 0) {
    Result.BufferFault = "no Text but a length or capacity";
  }
  return Result;
}

ParseResult ParseNodeText(const LibraryBackend& Backend, const std::string& Text) {
  ParseResult Result;
  // Taking the last ")" keeps nested parentheses in the parameters: "A(b(c)d)" gives the name "A"
  // and the parameters "b(c)d". Characters after that ")" are ignored.
  size_t Open = Text.find('(');
  size_t Close = Text.rfind(')');
  if (Open == std::string::npos || Close == std::string::npos || Close < Open) {
    return Result;
  }
  NodeParser Parser = FindParser(Backend, Text.substr(0, Open));
  if (Parser == nullptr) {
    return Result;
  }
  Result.HasParser = true;
  std::u16string Parameters = Wide(Text.substr(Open + 1, Close - Open - 1));
  std::vector<CHAR16> Writable(Parameters.begin(), Parameters.end());
  Writable.push_back(0);
  EFI_DEVICE_PATH_PROTOCOL* Node = Parser(Writable.data());
  // On NULL, Result.Node stays nullopt while HasParser is true, which tells a refused text from an
  // unknown name.
  if (Node != nullptr) {
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Node);
    Result.Node = std::vector<uint8_t>(Bytes, Bytes + NodeLength(Node));
    SimulatedFirmware::Instance().BootServices()->FreePool(Node);
  }
  return Result;
}
