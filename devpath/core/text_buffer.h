// PathTextBuffer, the growing wide text every node formatter appends to, and the one
// routine through which they append.
#pragma once
#include "devpath/core/node.h"
#include "platform/uefi.h"

// The text so far. An empty buffer has all three fields zero. Whenever Text is not
// NULL, CapacityBytes >= 2 * TextLength + 2 and Text[TextLength] is NUL. The owner
// releases the final Text with FreePool.
struct PathTextBuffer {
  CHAR16* Text;          // pool, NUL-terminated; NULL while nothing was appended
  UINT64 TextLength;     // characters in Text, terminator not counted
  UINT64 CapacityBytes;  // bytes allocated for Text
};

// Formats a wide format with its arguments (FormatEngine's directives) onto the end of
// the buffer: counts first, grows the buffer when needed to twice the new text plus
// room for the terminator, then writes. Returns the buffer's Text, or NULL when it could
// not grow; the buffer is then exactly as before.
// Example: empty buffer, u"Pci(0x%x,0x%x)", 0x1F, 0 -> u"Pci(0x1F,0x0)", 56 bytes.
CHAR16* AppendFormatted(PathTextBuffer* Buffer, const CHAR16* Format, ...);

// Appends the generic text of any node, from its actual bytes: types 1 to 5 as their
// generic name (HardwarePath(0x1,1F)), any other type as Path(0x7F,0x1). The data
// part is two upper-case hexadecimal digits per byte and is left out, with its comma,
// when the node has no data. Reads no more than the node's Length.
void AppendGenericNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node);

// True when the node is at least MinimumLength bytes long. Otherwise appends the node
// in its generic form and returns FALSE; the formatter then prints nothing else. Every
// formatter calls this before it reads a field, so none reads beyond Length.
BOOLEAN NodeHasLayout(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength);
