// Messaging USB and UART nodes: USB, USB class (with its sixteen parser keys), USB WWID
// and UART.
//
// Formatters print a node shorter than its layout in the generic form (Msg(0x5,01))
// and never read past Length. Parsers never reject text: a missing parameter is empty
// text, which gives the kind's default (0, or the match-any 0xFF/0xFFFF of the class
// node), numbers keep the low bits that fit their field, and a word that is not
// recognised is read as a number. They return NULL only when pool is exhausted, and the
// WWID parser also for a serial number too long for the 16-bit Length.
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/messaging_usb_uart.h"

// ---- USB ----------------------------------------------------------------------------

constexpr UINTN UsbParentPortOffset = 4;
constexpr UINTN UsbInterfaceOffset = 5;

// "USB(0x1,0x2)": parent port number, interface number.
NODE_FORMATTER(FormatUsbNode) {
  if (!NodeHasLayout(Buffer, Node, UsbKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"USB(0x%x,0x%x)", NodeBytes(Node)[UsbParentPortOffset], NodeBytes(Node)[UsbInterfaceOffset]);
}

// "port,interface" -> parent port number, interface number.
NODE_PARSER(ParseUsbNode) {
  CHAR16* Cursor = Text;
  CHAR16* PortText = TakeParameter(&Cursor);
  CHAR16* InterfaceText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(UsbKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[UsbParentPortOffset] = static_cast<UINT8>(TextToNumber(PortText));
  NodeBytes(Node)[UsbInterfaceOffset] = static_cast<UINT8>(TextToNumber(InterfaceText));
  return Node;
}

// ---- USB class ----------------------------------------------------------------------

constexpr UINTN UsbClassVendorIdOffset = 4;
constexpr UINTN UsbClassProductIdOffset = 6;
constexpr UINTN UsbClassClassOffset = 8;
constexpr UINTN UsbClassSubclassOffset = 9;
constexpr UINTN UsbClassProtocolOffset = 10;
// The match-any values a parser stores for an empty parameter.
constexpr UINT16 UsbClassAnyId = 0xFFFF;
constexpr UINT8 UsbClassAnyCode = 0xFF;

// The fixed part of one USB class parser key. A key either reads the class (and
// subclass) from its text or supplies a fixed code; the same rows give the formatter the
// name under which a node of that class prints, so every printed name parses back
// through the key of that name. Each key's name is its parser's declared name.
struct UsbClassKey {
  const CHAR16* Name;
  BOOLEAN ClassFromText;
  UINT8 Class;
  BOOLEAN SubclassFromText;
  UINT8 Subclass;
};

enum UsbClassKeyIndex : UINTN {
  UsbClassTextKey,
  UsbAudioKey,
  UsbCdcControlKey,
  UsbHidKey,
  UsbImageKey,
  UsbPrinterKey,
  UsbMassStorageKey,
  UsbHubKey,
  UsbCdcDataKey,
  UsbSmartCardKey,
  UsbVideoKey,
  UsbDiagnosticKey,
  UsbWirelessKey,
  UsbDeviceFirmwareUpdateKey,
  UsbIrdaBridgeKey,
  UsbTestAndMeasurementKey,
  UsbClassKeyCount,
};

// Class codes as the USB standard assigns them; 0xFE is the application-specific class,
// told apart by its subclass.
static const UsbClassKey UsbClassKeys[UsbClassKeyCount] = {
    {UsbClassName.Name, TRUE, 0, TRUE, 0},
    {UsbAudioName.Name, FALSE, 0x01, TRUE, 0},
    {UsbCdcControlName.Name, FALSE, 0x02, TRUE, 0},
    {UsbHidName.Name, FALSE, 0x03, TRUE, 0},
    {UsbImageName.Name, FALSE, 0x06, TRUE, 0},
    {UsbPrinterName.Name, FALSE, 0x07, TRUE, 0},
    {UsbMassStorageName.Name, FALSE, 0x08, TRUE, 0},
    {UsbHubName.Name, FALSE, 0x09, TRUE, 0},
    {UsbCdcDataName.Name, FALSE, 0x0A, TRUE, 0},
    {UsbSmartCardName.Name, FALSE, 0x0B, TRUE, 0},
    {UsbVideoName.Name, FALSE, 0x0E, TRUE, 0},
    {UsbDiagnosticName.Name, FALSE, 0xDC, TRUE, 0},
    {UsbWirelessName.Name, FALSE, 0xE0, TRUE, 0},
    {UsbDeviceFirmwareUpdateName.Name, FALSE, 0xFE, FALSE, 0x01},
    {UsbIrdaBridgeName.Name, FALSE, 0xFE, FALSE, 0x02},
    {UsbTestAndMeasurementName.Name, FALSE, 0xFE, FALSE, 0x03},
};

// Prints a class node under the name of the first fixed-class key that matches its
// class (and, for keys with a fixed subclass, its subclass), leaving out the codes that
// key fixes: class 3 -> "UsbHID(vendor,product,subclass,protocol)", class 0xFE with
// subclass 1 -> "UsbDeviceFirmwareUpdate(vendor,product,protocol)". Any other class,
// and class 0xFE with another subclass, prints as
// "UsbClass(vendor,product,class,subclass,protocol)".
NODE_FORMATTER(FormatUsbClassNode) {
  if (!NodeHasLayout(Buffer, Node, UsbClassKind.MinimumLength)) return;
  UINT16 VendorId = ReadNodeUint16(Node, UsbClassVendorIdOffset);
  UINT16 ProductId = ReadNodeUint16(Node, UsbClassProductIdOffset);
  UINT8 Class = NodeBytes(Node)[UsbClassClassOffset];
  UINT8 Subclass = NodeBytes(Node)[UsbClassSubclassOffset];
  UINT8 Protocol = NodeBytes(Node)[UsbClassProtocolOffset];
  for (const UsbClassKey& Key : UsbClassKeys) {
    if (Key.ClassFromText || Key.Class != Class) continue;
    if (Key.SubclassFromText) {
      AppendFormatted(Buffer, u"%s(0x%x,0x%x,0x%x,0x%x)", Key.Name, VendorId, ProductId, Subclass, Protocol);
      return;
    }
    if (Key.Subclass == Subclass) {
      AppendFormatted(Buffer, u"%s(0x%x,0x%x,0x%x)", Key.Name, VendorId, ProductId, Protocol);
      return;
    }
  }
  AppendFormatted(Buffer, u"UsbClass(0x%x,0x%x,0x%x,0x%x,0x%x)", VendorId, ProductId, Class, Subclass, Protocol);
}

// Builds a USB class node from "vendor,product[,class][,subclass],protocol", the class
// and subclass parameters present only where Key says they come from the text. An empty
// parameter means match-any: 0xFFFF for the ids, 0xFF for the codes; "0" is 0.
// Example (UsbHID): ",,," -> vendor 0xFFFF, product 0xFFFF, class 3, 0xFF, 0xFF.
static EFI_DEVICE_PATH_PROTOCOL* ParseUsbClassNode(CHAR16* Text, const UsbClassKey& Key) {
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(UsbClassKind);
  if (Node == NULL) return NULL;
  CHAR16* Cursor = Text;
  CHAR16* VendorText = TakeParameter(&Cursor);
  CHAR16* ProductText = TakeParameter(&Cursor);
  UINT8 Class = Key.Class;
  if (Key.ClassFromText) {
    CHAR16* ClassText = TakeParameter(&Cursor);
    Class = ClassText[0] == 0 ? UsbClassAnyCode : static_cast<UINT8>(TextToNumber(ClassText));
  }
  UINT8 Subclass = Key.Subclass;
  if (Key.SubclassFromText) {
    CHAR16* SubclassText = TakeParameter(&Cursor);
    Subclass = SubclassText[0] == 0 ? UsbClassAnyCode : static_cast<UINT8>(TextToNumber(SubclassText));
  }
  CHAR16* ProtocolText = TakeParameter(&Cursor);
  WriteNodeUint16(Node, UsbClassVendorIdOffset,
                  VendorText[0] == 0 ? UsbClassAnyId : static_cast<UINT16>(TextToNumber(VendorText)));
  WriteNodeUint16(Node, UsbClassProductIdOffset,
                  ProductText[0] == 0 ? UsbClassAnyId : static_cast<UINT16>(TextToNumber(ProductText)));
  NodeBytes(Node)[UsbClassClassOffset] = Class;
  NodeBytes(Node)[UsbClassSubclassOffset] = Subclass;
  NodeBytes(Node)[UsbClassProtocolOffset] =
      ProtocolText[0] == 0 ? UsbClassAnyCode : static_cast<UINT8>(TextToNumber(ProtocolText));
  return Node;
}

NODE_PARSER(ParseUsbClassTextNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbClassTextKey]); }
NODE_PARSER(ParseUsbAudioNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbAudioKey]); }
NODE_PARSER(ParseUsbCdcControlNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbCdcControlKey]); }
NODE_PARSER(ParseUsbHidNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbHidKey]); }
NODE_PARSER(ParseUsbImageNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbImageKey]); }
NODE_PARSER(ParseUsbPrinterNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbPrinterKey]); }
NODE_PARSER(ParseUsbMassStorageNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbMassStorageKey]); }
NODE_PARSER(ParseUsbHubNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbHubKey]); }
NODE_PARSER(ParseUsbCdcDataNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbCdcDataKey]); }
NODE_PARSER(ParseUsbSmartCardNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbSmartCardKey]); }
NODE_PARSER(ParseUsbVideoNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbVideoKey]); }
NODE_PARSER(ParseUsbDiagnosticNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbDiagnosticKey]); }
NODE_PARSER(ParseUsbWirelessNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbWirelessKey]); }
NODE_PARSER(ParseUsbDeviceFirmwareUpdateNode) {
  return ParseUsbClassNode(Text, UsbClassKeys[UsbDeviceFirmwareUpdateKey]);
}
NODE_PARSER(ParseUsbIrdaBridgeNode) { return ParseUsbClassNode(Text, UsbClassKeys[UsbIrdaBridgeKey]); }
NODE_PARSER(ParseUsbTestAndMeasurementNode) {
  return ParseUsbClassNode(Text, UsbClassKeys[UsbTestAndMeasurementKey]);
}

// ---- USB WWID -----------------------------------------------------------------------

// The fixed fields, then the serial number: UCS-2 characters to the end of the node.
constexpr UINTN UsbWwidInterfaceOffset = 4;
constexpr UINTN UsbWwidVendorIdOffset = 6;
constexpr UINTN UsbWwidProductIdOffset = 8;
constexpr UINTN UsbWwidSerialOffset = 10;
// The longest serial number whose node still fits the 16-bit Length.
constexpr UINTN UsbWwidMaximumSerialLength = (NodeMaximumLength - UsbWwidSerialOffset) / 2;  // 32762

// "UsbWwid(vendor,product,interface,"serial")". The serial number fills the node behind
// offset 10 and need not be terminated: an unterminated one is printed from a
// terminated pool copy, and when that copy cannot be had nothing is appended for the
// node and the buffer is marked incomplete. A node shorter than 10 bytes, or with half a character behind offset 10, is
// malformed and prints in the generic form.
NODE_FORMATTER(FormatUsbWwidNode) {
  if (!NodeHasLayout(Buffer, Node, UsbWwidKind.MinimumLength)) return;
  UINTN SerialBytes = NodeLength(Node) - UsbWwidSerialOffset;
  if ((SerialBytes & 1) != 0) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  UINTN SerialLength = SerialBytes / 2;
  const CHAR16* Serial = u"";
  CHAR16* Copy = NULL;
  if (SerialLength >= 1) {
    const UINT8* Stored = NodeBytes(Node) + UsbWwidSerialOffset;
    if (ReadNodeUint16(Stored, 2 * (SerialLength - 1)) == 0) {
      Serial = reinterpret_cast<const CHAR16*>(Stored);
    } else {
      Copy = static_cast<CHAR16*>(PoolAllocate(2 * (SerialLength + 1)));
      if (Copy == NULL) {
        MarkTextIncomplete(Buffer);
        return;
      }
      CopyBytes(Copy, Stored, SerialBytes);
      Copy[SerialLength] = 0;
      Serial = Copy;
    }
  }
  AppendFormatted(Buffer, u"UsbWwid(0x%x,0x%x,0x%x,\"%s\")", ReadNodeUint16(Node, UsbWwidVendorIdOffset),
                  ReadNodeUint16(Node, UsbWwidProductIdOffset), ReadNodeUint16(Node, UsbWwidInterfaceOffset), Serial);
  if (Copy != NULL) {
    FreePool(Copy);
  }
}

// "vendor,product,interface,serial": the ids land at offsets 6, 8 and 4. A serial in
// double quotes is stored without them ("\"AB\"" -> A B); anything else, a lone quote
// included, is stored as it stands, without a terminating NUL. NULL when the serial
// number has more than 32762 characters, which would not fit the 16-bit Length.
NODE_PARSER(ParseUsbWwidNode) {
  CHAR16* Cursor = Text;
  CHAR16* VendorText = TakeParameter(&Cursor);
  CHAR16* ProductText = TakeParameter(&Cursor);
  CHAR16* InterfaceText = TakeParameter(&Cursor);
  CHAR16* Serial = TakeParameter(&Cursor);
  // Measured only far enough to tell: at the bound even a quoted text is too long.
  constexpr UINTN MeasureBound = UsbWwidMaximumSerialLength + 3;
  UINTN SerialLength = WideLengthBounded(Serial, MeasureBound);
  if (SerialLength >= MeasureBound) return NULL;
  if (SerialLength >= 2 && Serial[0] == u'"' && Serial[SerialLength - 1] == u'"') {
    Serial[SerialLength - 1] = 0;
    Serial++;
    SerialLength -= 2;
  }
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(UsbWwidKind.Type, UsbWwidKind.SubType, UsbWwidSerialOffset + 2 * SerialLength);
  if (Node == NULL) return NULL;
  WriteNodeUint16(Node, UsbWwidInterfaceOffset, static_cast<UINT16>(TextToNumber(InterfaceText)));
  WriteNodeUint16(Node, UsbWwidVendorIdOffset, static_cast<UINT16>(TextToNumber(VendorText)));
  WriteNodeUint16(Node, UsbWwidProductIdOffset, static_cast<UINT16>(TextToNumber(ProductText)));
  for (UINTN Index = 0; Index < SerialLength; Index++) {
    WriteNodeUint16(Node, UsbWwidSerialOffset + 2 * Index, Serial[Index]);
  }
  return Node;
}

// ---- UART ---------------------------------------------------------------------------

constexpr UINTN UartBaudRateOffset = 8;
constexpr UINTN UartDataBitsOffset = 16;
constexpr UINTN UartParityOffset = 17;
constexpr UINTN UartStopBitsOffset = 18;
// What a "DEFAULT" parameter stands for when parsed.
constexpr UINT64 UartDefaultBaudRate = 115200;
constexpr UINT8 UartDefaultDataBits = 8;

// "Uart(baud,data bits,parity,stop bits)": a zero baud rate or data-bits byte prints as
// DEFAULT; parity bytes 0-5 print as D N E O M S and stop-bits bytes 0-3 as D 1 1.5 2;
// any other byte of the two prints as x. The baud rate is an unsigned 64-bit field and
// prints as such.
NODE_FORMATTER(FormatUartNode) {
  if (!NodeHasLayout(Buffer, Node, UartKind.MinimumLength)) return;
  static const CHAR16 ParityLetters[] = u"DNEOMS";
  static const CHAR16* const StopBitsTexts[] = {u"D)", u"1)", u"1.5)", u"2)"};
  UINT64 BaudRate = ReadNodeUint64(Node, UartBaudRateOffset);
  UINT8 DataBits = NodeBytes(Node)[UartDataBitsOffset];
  UINT8 Parity = NodeBytes(Node)[UartParityOffset];
  UINT8 StopBits = NodeBytes(Node)[UartStopBitsOffset];
  if (BaudRate == 0) {
    AppendFormatted(Buffer, u"Uart(DEFAULT,");
  } else {
    AppendFormatted(Buffer, u"Uart(%lu,", BaudRate);
  }
  if (DataBits == 0) {
    AppendFormatted(Buffer, u"DEFAULT,");
  } else {
    AppendFormatted(Buffer, u"%d,", DataBits);
  }
  AppendFormatted(Buffer, u"%c,", Parity <= 5 ? ParityLetters[Parity] : u'x');
  AppendFormatted(Buffer, StopBits <= 3 ? StopBitsTexts[StopBits] : u"x)");
}

// "baud,data bits,parity,stop bits". DEFAULT gives 115200 baud and 8 data bits. Parity
// goes by its first character alone (D N E O M S, upper case: "Even" is E), else the
// number of the whole parameter. Stop bits are the words D, 1, 1.5 and 2 (0 to 3), else
// a number ("0x2" is 2).
NODE_PARSER(ParseUartNode) {
  CHAR16* Cursor = Text;
  CHAR16* BaudText = TakeParameter(&Cursor);
  CHAR16* DataBitsText = TakeParameter(&Cursor);
  CHAR16* ParityText = TakeParameter(&Cursor);
  CHAR16* StopBitsText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(UartKind);
  if (Node == NULL) return NULL;
  WriteNodeUint64(Node, UartBaudRateOffset,
                  TextIsKeyword(BaudText, u"DEFAULT") ? UartDefaultBaudRate : TextToNumber(BaudText));
  NodeBytes(Node)[UartDataBitsOffset] =
      TextIsKeyword(DataBitsText, u"DEFAULT") ? UartDefaultDataBits : static_cast<UINT8>(TextToNumber(DataBitsText));
  UINT8 Parity;
  switch (ParityText[0]) {
    case u'D': Parity = 0; break;
    case u'N': Parity = 1; break;
    case u'E': Parity = 2; break;
    case u'O': Parity = 3; break;
    case u'M': Parity = 4; break;
    case u'S': Parity = 5; break;
    default: Parity = static_cast<UINT8>(TextToNumber(ParityText)); break;
  }
  NodeBytes(Node)[UartParityOffset] = Parity;
  UINT8 StopBits;
  if (TextIsKeyword(StopBitsText, u"D")) {
    StopBits = 0;
  } else if (TextIsKeyword(StopBitsText, u"1")) {
    StopBits = 1;
  } else if (TextIsKeyword(StopBitsText, u"1.5")) {
    StopBits = 2;
  } else if (TextIsKeyword(StopBitsText, u"2")) {
    StopBits = 3;
  } else {
    StopBits = static_cast<UINT8>(TextToNumber(StopBitsText));
  }
  NodeBytes(Node)[UartStopBitsOffset] = StopBits;
  return Node;
}
