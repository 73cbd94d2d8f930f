// The shapes of a node formatter and a node parser, and the macros every family file
// defines its routines with.
#pragma once
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "platform/uefi.h"

// Appends the node's text to Buffer. Reads the node within its Length only; a node too
// short for its kind prints in the generic form. Only the low 8 bits of the two flags
// count. EFIAPI, so the tables exported by the image can be called from the host.
typedef void(EFIAPI* NodeFormatter)(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                    BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

// Builds a node from its writable, comma-separated parameter text (no name, no
// parentheses); the text is changed. Returns a new node in pool that the caller releases
// with FreePool, or NULL when pool is exhausted or the node would not fit 65535 bytes.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* NodeParser)(CHAR16* Text);

// Defines or declares a routine of the NodeFormatter or NodeParser shape.
#define NODE_FORMATTER(Name)                                                                          \
  void EFIAPI Name(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly, \
                   BOOLEAN AllowShortcuts)
#define NODE_PARSER(Name) EFI_DEVICE_PATH_PROTOCOL* EFIAPI Name(CHAR16* Text)
