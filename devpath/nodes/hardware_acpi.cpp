// Hardware nodes (PCI, PC Card, memory-mapped, controller, BMC) and ACPI nodes (ACPI,
// expanded ACPI, ACPI address): layouts, text forms and parsers.
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/toolkit.h"
#include "devpath/nodes/hardware_acpi.h"

// ---- Compressed EISA ids, shared by the ACPI and expanded ACPI nodes ----------------

// The letters "PNP" in the low half of a compressed EISA id.
constexpr UINT32 EisaPnpLetters = 0x41D0;

// Product numbers with a node name of their own.
constexpr UINT32 PciRootProduct = 0x0A03;
constexpr UINT32 PcieRootProduct = 0x0A08;
constexpr UINT32 FloppyProduct = 0x0604;
constexpr UINT32 KeyboardProduct = 0x0301;
constexpr UINT32 SerialProduct = 0x0501;
constexpr UINT32 ParallelPortProduct = 0x0401;

// Characters of the EISA text form: three letters, four digits and the terminator, in a
// text of 11 characters (the engine's output is bounded by it in any case).
constexpr UINTN EisaTextCharacters = 11;

// The EISA text of an id: three characters from '@' (0) to '_' (31) and four upper-case
// hexadecimal digits. 0x0A0341D0 -> "PNP0A03", 0 -> "@@@0000".
static void EisaIdText(UINT32 Id, CHAR16 (&Text)[EisaTextCharacters]) {
  WideFormatInto(Text, sizeof(Text), u"%c%c%c%04X", ((Id >> 10) & 0x1F) + 0x40, ((Id >> 5) & 0x1F) + 0x40,
                 (Id & 0x1F) + 0x40, Id >> 16);
}

// The compressed EISA id of a text: the low 5 bits of each of the first three characters
// (so either case gives the same letters), then the product number read from the fourth
// character on as hexadecimal (blanks and zeros skipped, an optional 0x prefix); a
// refused product text gives 0. A text shorter than three characters is read up to its
// NUL only: a missing letter counts as 0 and the product number is 0.
// "PNP0A03" or "pnp0a03" -> 0x0A0341D0; "@@@0000" -> 0; "PN" -> 0x41C0.
static UINT32 TextToEisaId(const CHAR16* Text) {
  // A character is read only when none before it was the NUL, so a short text is read
  // no further than its end.
  BOOLEAN HasFirst = Text[0] != 0;
  BOOLEAN HasSecond = HasFirst && Text[1] != 0;
  BOOLEAN HasThird = HasSecond && Text[2] != 0;
  UINT32 First = HasFirst ? (Text[0] & 0x1F) : 0;
  UINT32 Second = HasSecond ? (Text[1] & 0x1F) : 0;
  UINT32 Third = HasThird ? (Text[2] & 0x1F) : 0;
  UINT64 Product = 0;
  if (HasThird && HexTextToU64(Text + 3, NULL, &Product) != EFI_SUCCESS) {
    Product = 0;
  }
  return static_cast<UINT32>((First << 10) + (Second << 5) + Third + (Product << 16));
}

// ---- PCI ----------------------------------------------------------------------------

constexpr UINTN PciFunctionOffset = 4;
constexpr UINTN PciDeviceOffset = 5;

// "Pci(0x1F,0x2)": device number, function number.
NODE_FORMATTER(FormatPciNode) {
  if (!NodeHasLayout(Buffer, Node, PciKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Pci(0x%x,0x%x)", NodeBytes(Node)[PciDeviceOffset], NodeBytes(Node)[PciFunctionOffset]);
}

// "Device,Function". "0x1F,0x2" -> 01 01 0600 02 1F.
NODE_PARSER(ParsePciNode) {
  CHAR16* Cursor = Text;
  CHAR16* DeviceText = TakeParameter(&Cursor);
  CHAR16* FunctionText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(PciKind);
  if (Node == NULL) return NULL;
  UINT8* Bytes = NodeBytes(Node);
  Bytes[PciFunctionOffset] = static_cast<UINT8>(TextToNumber(FunctionText));
  Bytes[PciDeviceOffset] = static_cast<UINT8>(TextToNumber(DeviceText));
  return Node;
}

// ---- PC Card ------------------------------------------------------------------------

constexpr UINTN PcCardFunctionOffset = 4;

// "PcCard(0x1)": the function number.
NODE_FORMATTER(FormatPcCardNode) {
  if (!NodeHasLayout(Buffer, Node, PcCardKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"PcCard(0x%x)", NodeBytes(Node)[PcCardFunctionOffset]);
}

// "FunctionNumber".
NODE_PARSER(ParsePcCardNode) {
  CHAR16* Cursor = Text;
  CHAR16* FunctionText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(PcCardKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[PcCardFunctionOffset] = static_cast<UINT8>(TextToNumber(FunctionText));
  return Node;
}

// ---- Memory-mapped ------------------------------------------------------------------

constexpr UINTN MemoryMappedTypeOffset = 4;
constexpr UINTN MemoryMappedStartOffset = 8;
constexpr UINTN MemoryMappedEndOffset = 16;

// "MemoryMapped(0x1,0x1000,0x1FFF)": memory type, starting and ending address.
NODE_FORMATTER(FormatMemoryMappedNode) {
  if (!NodeHasLayout(Buffer, Node, MemoryMappedKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"MemoryMapped(0x%x,0x%lx,0x%lx)", ReadNodeUint32(Node, MemoryMappedTypeOffset),
                  ReadNodeUint64(Node, MemoryMappedStartOffset), ReadNodeUint64(Node, MemoryMappedEndOffset));
}

// "MemoryType,StartingAddress,EndingAddress".
NODE_PARSER(ParseMemoryMappedNode) {
  CHAR16* Cursor = Text;
  CHAR16* TypeText = TakeParameter(&Cursor);
  CHAR16* StartText = TakeParameter(&Cursor);
  CHAR16* EndText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(MemoryMappedKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, MemoryMappedTypeOffset, static_cast<UINT32>(TextToNumber(TypeText)));
  WriteNodeUint64(Node, MemoryMappedStartOffset, TextToNumber(StartText));
  WriteNodeUint64(Node, MemoryMappedEndOffset, TextToNumber(EndText));
  return Node;
}

// ---- Controller ---------------------------------------------------------------------

constexpr UINTN ControllerNumberOffset = 4;

// "Ctrl(0x2)": the controller number.
NODE_FORMATTER(FormatControllerNode) {
  if (!NodeHasLayout(Buffer, Node, ControllerKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"Ctrl(0x%x)", ReadNodeUint32(Node, ControllerNumberOffset));
}

// "ControllerNumber".
NODE_PARSER(ParseControllerNode) {
  CHAR16* Cursor = Text;
  CHAR16* NumberText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(ControllerKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, ControllerNumberOffset, static_cast<UINT32>(TextToNumber(NumberText)));
  return Node;
}

// ---- BMC ----------------------------------------------------------------------------

constexpr UINTN BmcInterfaceTypeOffset = 4;
constexpr UINTN BmcBaseAddressOffset = 5;

// "BMC(0x1,0x1000)": interface type, base address.
NODE_FORMATTER(FormatBmcNode) {
  if (!NodeHasLayout(Buffer, Node, BmcKind.MinimumLength)) return;
  AppendFormatted(Buffer, u"BMC(0x%x,0x%lx)", NodeBytes(Node)[BmcInterfaceTypeOffset],
                  ReadNodeUint64(Node, BmcBaseAddressOffset));
}

// "InterfaceType,BaseAddress"; the address is always hexadecimal, prefix optional.
// "1,1000" -> InterfaceType 1, BaseAddress 0x1000.
NODE_PARSER(ParseBmcNode) {
  CHAR16* Cursor = Text;
  CHAR16* TypeText = TakeParameter(&Cursor);
  CHAR16* AddressText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(BmcKind);
  if (Node == NULL) return NULL;
  NodeBytes(Node)[BmcInterfaceTypeOffset] = static_cast<UINT8>(TextToNumber(TypeText));
  WriteNodeUint64(Node, BmcBaseAddressOffset, HexTextValue(AddressText));
  return Node;
}

// ---- ACPI, and the shortcut names of its PNP products ------------------------------

constexpr UINTN AcpiHidOffset = 4;
constexpr UINTN AcpiUidOffset = 8;

// The node name of a PNP product number that has one, else NULL.
static const CHAR16* AcpiShortcutName(UINT32 Product) {
  switch (Product) {
    case PciRootProduct:
      return PciRootName.Name;
    case PcieRootProduct:
      return PcieRootName.Name;
    case FloppyProduct:
      return FloppyName.Name;
    case KeyboardProduct:
      return KeyboardName.Name;
    case SerialProduct:
      return SerialName.Name;
    case ParallelPortProduct:
      return ParallelPortName.Name;
    default:
      return NULL;
  }
}

// A PNP id with a name of its own prints as that name ("PciRoot(0x0)"), another PNP id
// as "Acpi(PNP0A05,0x0)", any other id as "Acpi(0x12345678,0x0)".
NODE_FORMATTER(FormatAcpiNode) {
  if (!NodeHasLayout(Buffer, Node, AcpiKind.MinimumLength)) return;
  UINT32 Hid = ReadNodeUint32(Node, AcpiHidOffset);
  UINT32 Uid = ReadNodeUint32(Node, AcpiUidOffset);
  if ((Hid & 0xFFFF) != EisaPnpLetters) {
    AppendFormatted(Buffer, u"Acpi(0x%08x,0x%x)", Hid, Uid);
    return;
  }
  UINT32 Product = Hid >> 16;
  const CHAR16* Name = AcpiShortcutName(Product);
  if (Name != NULL) {
    AppendFormatted(Buffer, u"%s(0x%x)", Name, Uid);
  } else {
    AppendFormatted(Buffer, u"Acpi(PNP%04x,0x%x)", Product, Uid);
  }
}

// "HID,UID", the HID as EISA text. "PNP0A03,0" -> HID 0x0A0341D0, UID 0.
NODE_PARSER(ParseAcpiNode) {
  CHAR16* Cursor = Text;
  CHAR16* HidText = TakeParameter(&Cursor);
  CHAR16* UidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(AcpiKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, AcpiHidOffset, TextToEisaId(HidText));
  WriteNodeUint32(Node, AcpiUidOffset, static_cast<UINT32>(TextToNumber(UidText)));
  return Node;
}

// An ACPI node for a PNP product number with its own name, from "UID".
// "1" with 0x0A03 -> HID 0x0A0341D0, UID 1.
static EFI_DEVICE_PATH_PROTOCOL* ParseAcpiShortcut(CHAR16* Text, UINT32 Product) {
  CHAR16* Cursor = Text;
  CHAR16* UidText = TakeParameter(&Cursor);
  EFI_DEVICE_PATH_PROTOCOL* Node = NewNodeOfKind(AcpiKind);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, AcpiHidOffset, (Product << 16) | EisaPnpLetters);
  WriteNodeUint32(Node, AcpiUidOffset, static_cast<UINT32>(TextToNumber(UidText)));
  return Node;
}

NODE_PARSER(ParsePciRootNode) { return ParseAcpiShortcut(Text, PciRootProduct); }
NODE_PARSER(ParsePcieRootNode) { return ParseAcpiShortcut(Text, PcieRootProduct); }
NODE_PARSER(ParseFloppyNode) { return ParseAcpiShortcut(Text, FloppyProduct); }
NODE_PARSER(ParseKeyboardNode) { return ParseAcpiShortcut(Text, KeyboardProduct); }
NODE_PARSER(ParseSerialNode) { return ParseAcpiShortcut(Text, SerialProduct); }
NODE_PARSER(ParseParallelPortNode) { return ParseAcpiShortcut(Text, ParallelPortProduct); }

// ---- Expanded ACPI ------------------------------------------------------------------

// Three ids, then three 8-bit strings each ended by its NUL: HIDSTR, UIDSTR, CIDSTR.
constexpr UINTN AcpiExHidOffset = 4;
constexpr UINTN AcpiExUidOffset = 8;
constexpr UINTN AcpiExCidOffset = 12;
constexpr UINTN AcpiExStringsOffset = 16;

// The longest string an expanded ACPI node can hold (the other two empty). Measuring
// stops one character past it, so a huge parameter is never walked to its end.
constexpr UINTN AcpiExStringMaximum = NodeMaximumLength - AcpiExKind.MinimumLength;

// "AcpiEx(HID,CID,0xUID,HIDSTR,CIDSTR,UIDSTR)"; "AcpiExp(HID,CID,UIDSTR)" when only
// UIDSTR is set; with DisplayOnly root bridges print as "PciRoot(...)"/"PcieRoot(...)"
// and each of HID, CID and UID as its number when not 0, else as its string. A string
// without its NUL within Length makes the node print in the generic form.
NODE_FORMATTER(FormatAcpiExNode) {
  if (!NodeHasLayout(Buffer, Node, AcpiExKind.MinimumLength)) return;
  // The three strings follow each other; each must end within the node, or the node is
  // shown in the generic form rather than read past its Length.
  UINTN HidStrLength = 0;
  UINTN UidStrLength = 0;
  UINTN CidStrLength = 0;
  UINTN UidStrOffset = 0;
  UINTN CidStrOffset = 0;
  BOOLEAN Terminated = NodeNarrowTextLength(Node, AcpiExStringsOffset, &HidStrLength);
  if (Terminated) {
    UidStrOffset = AcpiExStringsOffset + HidStrLength + 1;
    Terminated = NodeNarrowTextLength(Node, UidStrOffset, &UidStrLength);
  }
  if (Terminated) {
    CidStrOffset = UidStrOffset + UidStrLength + 1;
    Terminated = NodeNarrowTextLength(Node, CidStrOffset, &CidStrLength);
  }
  if (!Terminated) {
    AppendGenericNode(Buffer, Node);
    return;
  }
  const CHAR8* Bytes = reinterpret_cast<const CHAR8*>(Node);
  const CHAR8* HidStr = Bytes + AcpiExStringsOffset;
  const CHAR8* UidStr = Bytes + UidStrOffset;
  const CHAR8* CidStr = Bytes + CidStrOffset;
  UINT32 Hid = ReadNodeUint32(Node, AcpiExHidOffset);
  UINT32 Uid = ReadNodeUint32(Node, AcpiExUidOffset);
  UINT32 Cid = ReadNodeUint32(Node, AcpiExCidOffset);
  UINT32 HidProduct = Hid >> 16;
  UINT32 CidProduct = Cid >> 16;

  if (DisplayOnly) {
    // Root bridges get their short names; only the product halves are compared.
    const CHAR16* RootName = NULL;
    if (HidProduct == PciRootProduct || (CidProduct == PciRootProduct && HidProduct != PcieRootProduct)) {
      RootName = PciRootName.Name;
    } else if (HidProduct == PcieRootProduct || CidProduct == PcieRootProduct) {
      RootName = PcieRootName.Name;
    }
    if (RootName != NULL) {
      if (Uid != 0) {
        AppendFormatted(Buffer, u"%s(0x%x)", RootName, Uid);
      } else {
        AppendFormatted(Buffer, u"%s(%a)", RootName, UidStr);
      }
      return;
    }
  }

  CHAR16 HidText[EisaTextCharacters];
  CHAR16 CidText[EisaTextCharacters];
  EisaIdText(Hid, HidText);
  EisaIdText(Cid, CidText);

  if (HidStrLength == 0 && CidStrLength == 0 && UidStrLength != 0) {
    if (Cid == 0) {
      AppendFormatted(Buffer, u"AcpiExp(%s,0,%a)", HidText, UidStr);
    } else {
      AppendFormatted(Buffer, u"AcpiExp(%s,%s,%a)", HidText, CidText, UidStr);
    }
    return;
  }

  if (DisplayOnly) {
    // For each of HID, CID and UID: the number when it is not 0, else its string.
    if (Hid == 0) {
      AppendFormatted(Buffer, u"AcpiEx(%a,", HidStr);
    } else {
      AppendFormatted(Buffer, u"AcpiEx(%s,", HidText);
    }
    if (Cid == 0) {
      AppendFormatted(Buffer, u"%a,", CidStr);
    } else {
      AppendFormatted(Buffer, u"%s,", CidText);
    }
    if (Uid == 0) {
      AppendFormatted(Buffer, u"%a)", UidStr);
    } else {
      AppendFormatted(Buffer, u"0x%x)", Uid);
    }
    return;
  }

  AppendFormatted(Buffer, u"AcpiEx(%s,%s,0x%x,%a,%a,%a)", HidText, CidText, Uid, HidStr, CidStr, UidStr);
}

// Writes a wide string narrowed to its low 8 bits, then its NUL, at Offset of the node;
// returns the offset behind the NUL. The caller has sized the node for it.
static UINTN WriteNarrowedString(EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset, const CHAR16* Text, UINTN Length) {
  WriteNodeNarrowText(Node, Offset, Text, Length);
  NodeBytes(Node)[Offset + Length] = 0;
  return Offset + Length + 1;
}

// "HID,CID,UID,HIDSTR,CIDSTR,UIDSTR"; the node stores the strings in the order
// HIDSTR, UIDSTR, CIDSTR. NULL when the strings would make the node longer than 65535
// bytes (nothing is allocated) or when pool is exhausted.
// "PNP0A08,PNP0A03,0,HS,CS,US" -> 25 bytes, strings "HS\0US\0CS\0".
NODE_PARSER(ParseAcpiExNode) {
  CHAR16* Cursor = Text;
  CHAR16* HidText = TakeParameter(&Cursor);
  CHAR16* CidText = TakeParameter(&Cursor);
  CHAR16* UidText = TakeParameter(&Cursor);
  CHAR16* HidStr = TakeParameter(&Cursor);
  CHAR16* CidStr = TakeParameter(&Cursor);
  CHAR16* UidStr = TakeParameter(&Cursor);
  UINTN HidStrLength = WideLengthBounded(HidStr, AcpiExStringMaximum + 1);
  UINTN CidStrLength = WideLengthBounded(CidStr, AcpiExStringMaximum + 1);
  UINTN UidStrLength = WideLengthBounded(UidStr, AcpiExStringMaximum + 1);
  UINTN Length = AcpiExKind.MinimumLength + HidStrLength + UidStrLength + CidStrLength;
  EFI_DEVICE_PATH_PROTOCOL* Node = NewPathNodeOfLength(AcpiExKind.Type, AcpiExKind.SubType, Length);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, AcpiExHidOffset, TextToEisaId(HidText));
  WriteNodeUint32(Node, AcpiExCidOffset, TextToEisaId(CidText));
  WriteNodeUint32(Node, AcpiExUidOffset, static_cast<UINT32>(TextToNumber(UidText)));
  UINTN Offset = WriteNarrowedString(Node, AcpiExStringsOffset, HidStr, HidStrLength);
  Offset = WriteNarrowedString(Node, Offset, UidStr, UidStrLength);
  WriteNarrowedString(Node, Offset, CidStr, CidStrLength);
  return Node;
}

// "HID,CID,UIDSTR" -> an expanded ACPI node with UID 0 and empty HIDSTR and CIDSTR. A
// CID text that is empty or begins with '0' gives CID 0.
// "PNP0A05,0,ABC" -> 22 bytes, strings "\0ABC\0\0".
NODE_PARSER(ParseAcpiExpNode) {
  CHAR16* Cursor = Text;
  CHAR16* HidText = TakeParameter(&Cursor);
  CHAR16* CidText = TakeParameter(&Cursor);
  CHAR16* UidStr = TakeParameter(&Cursor);
  UINTN UidStrLength = WideLengthBounded(UidStr, AcpiExStringMaximum + 1);
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(AcpiExKind.Type, AcpiExKind.SubType, AcpiExKind.MinimumLength + UidStrLength);
  if (Node == NULL) return NULL;
  WriteNodeUint32(Node, AcpiExHidOffset, TextToEisaId(HidText));
  UINT32 Cid = (CidText[0] == 0 || CidText[0] == u'0') ? 0 : TextToEisaId(CidText);
  WriteNodeUint32(Node, AcpiExCidOffset, Cid);
  // HIDSTR and CIDSTR stay empty: their NULs are the zero bytes around UIDSTR.
  WriteNarrowedString(Node, AcpiExStringsOffset + 1, UidStr, UidStrLength);
  return Node;
}

// ---- ACPI address -------------------------------------------------------------------

// One 4-byte ADR at least, then any number of further ADRs.
constexpr UINTN AcpiAdrFirstOffset = 4;
constexpr UINTN AcpiAdrSize = 4;

// "AcpiAdr(0x1,0x2)": every whole ADR; a remainder of fewer than 4 bytes is dropped.
NODE_FORMATTER(FormatAcpiAdrNode) {
  if (!NodeHasLayout(Buffer, Node, AcpiAdrKind.MinimumLength)) return;
  UINTN Count = (NodeLength(Node) - AcpiAdrFirstOffset) / AcpiAdrSize;
  AppendFormatted(Buffer, u"AcpiAdr(0x%x", ReadNodeUint32(Node, AcpiAdrFirstOffset));
  for (UINTN Index = 1; Index < Count; Index++) {
    AppendFormatted(Buffer, u",0x%x", ReadNodeUint32(Node, AcpiAdrFirstOffset + AcpiAdrSize * Index));
  }
  AppendFormatted(Buffer, u")");
}

// The ADRs of an AcpiAdr text: its parameters before the first empty one, as
// TakeParameter would take them, counted without writing into the text.
static UINTN CountAdrParameters(const CHAR16* Text) {
  UINTN Count = 0;
  const CHAR16* Position = Text;
  while (*Position != 0 && *Position != u',') {
    Count++;
    while (*Position != 0 && *Position != u',') Position++;
    if (*Position == u',') Position++;
  }
  return Count;
}

// "ADR,ADR,..." with one 4-byte slot per ADR, up to the first empty parameter; no ADR
// at all gives one ADR of 0. The ADRs are counted first so that the node is allocated
// once at its final length (growing it by one slot per ADR would copy it once per
// ADR). NULL, with nothing allocated, when the ADRs would make the node longer than
// 65535 bytes; NULL when pool is exhausted.
// "1,2,3" -> 16 bytes; "1,,3" -> 8 bytes with the single ADR 1.
NODE_PARSER(ParseAcpiAdrNode) {
  UINTN Count = CountAdrParameters(Text);
  UINTN Slots = Count > 0 ? Count : 1;
  EFI_DEVICE_PATH_PROTOCOL* Node =
      NewPathNodeOfLength(AcpiAdrKind.Type, AcpiAdrKind.SubType, AcpiAdrFirstOffset + AcpiAdrSize * Slots);
  if (Node == NULL) return NULL;
  CHAR16* Cursor = Text;
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16* AdrText = TakeParameter(&Cursor);
    WriteNodeUint32(Node, AcpiAdrFirstOffset + AcpiAdrSize * Index, static_cast<UINT32>(TextToNumber(AdrText)));
  }
  return Node;
}
