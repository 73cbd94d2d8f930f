// PLACEHOLDER: temporary stand-ins until the core is written; every one is replaced.
#include "devpath/core/text_buffer.h"
CHAR16* AppendFormatted(PathTextBuffer* Buffer, const CHAR16* Format, ...) { (void)Format; return Buffer->Text; }
void AppendGenericNode(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) { (void)Buffer; (void)Node; }
BOOLEAN NodeHasLayout(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength) { (void)Buffer; return NodeLength(Node) >= MinimumLength; }
