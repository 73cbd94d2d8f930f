// The generic node: any type and subtype with opaque data, its text form, its six
// parsers and the generic name of each node type.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/node_kind.h"
#include "devpath/core/text_buffer.h"
#include "platform/uefi.h"

struct GenericTypeNameRow {
  UINT8 Type;
  const CHAR16* Name;
};

constexpr UINTN GenericTypeNameCount = 5;

// The generic name of types 1 to 5, ended by a row with Type 0 and Name NULL. It keeps
// its C name so the image can export it.
extern "C" const GenericTypeNameRow GenericTypeNameTable[GenericTypeNameCount + 1];

// Appends the generic text of any node, from its actual bytes: types 1 to 5 as their
// generic name (HardwarePath(0x1,1F)), any other type as Path(0x7F,0x1). The data
// part is two upper-case hexadecimal digits per byte and is left out, with its comma,
// when the node has no data. Reads no more than the node's Length; a Length below the
// header's 4 bytes counts as no data. The text parses back through the generic parsers
// ("Path", "HardwarePath", ...) to the same bytes.
void AppendGenericNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node);

// True when the node is at least MinimumLength bytes long. Otherwise appends the node
// in its generic form and returns FALSE; the formatter then prints nothing else. Every
// formatter starts with `if (!NodeHasLayout(Buffer, Node, Minimum)) return;` before it
// reads a field, so none reads beyond Length.
BOOLEAN NodeHasLayout(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength);

// Builds a generic node of the given type from "subtype,data".
// The subtype keeps its low 8 bits; the data text gives one byte per pair of hexadecimal
// digits (either case, no prefix), and an odd last character is ignored. Data with any
// character that is not a hexadecimal digit leaves the data bytes zero but keeps the
// length. Returns NULL when pool is exhausted, or when the data text is so long that the
// node would not fit the 16-bit Length (nothing is allocated then).
// Example: type 1, "7,0A0b0C" -> 01 07 0700 0A0B0C.
EFI_DEVICE_PATH_PROTOCOL* ParseGenericNode(UINT8 Type, CHAR16* Text);

// The names of the generic form: "Path" reads "type,subtype,data"; the others are
// ParseGenericNode of types 1 to 5.
NODE_NAME(PathName, u"Path", ParsePathNode);
NODE_NAME(HardwarePathName, u"HardwarePath", ParseHardwarePathNode);
NODE_NAME(AcpiPathName, u"AcpiPath", ParseAcpiPathNode);
NODE_NAME(MsgName, u"Msg", ParseMsgNode);
NODE_NAME(MediaPathName, u"MediaPath", ParseMediaPathNode);
NODE_NAME(BbsPathName, u"BbsPath", ParseBbsPathNode);
