// The byte layout and name of every node kind: for each type and subtype the library
// formats, the kind's name ("SATA") and its fields in byte order, for a reader that
// shows a node's bytes split into its header and fields (the device-path page,
// devpath text --nodes). Constant tables only; the image does not carry them.
#pragma once
#include "platform/uefi.h"

// One field of a node kind's layout: Width bytes at Offset from the node's first byte
// (the 4 header bytes are not listed; every field starts at 4 or later). A Width of 0
// runs to the node's Length: a string, a list or vendor data.
struct NodeField {
  UINT16 Offset;
  UINT16 Width;
  const CHAR8* Name;  // "HBA port number": the field's name, short, lower case but for
                      // acronyms; "reserved" for bytes no formatter shows
};

// The kind with this type and subtype: its name and its fields in byte order.
//
// A fixed-length kind lists every byte from 4 to its minimum length (NodeMinimumLength),
// reserved bytes included; a kind with a variable part lists its fixed part and then one
// Width-0 field. The IPv4 and IPv6 kinds list their whole 27- and 60-byte layouts,
// although shorter nodes that end before the gateway fields print in their own form too:
// a reader shows the fields that fit within the node's Length. Where a vendor GUID gives
// the vendor data a layout of its own (UART flow control, SAS), the row gives the
// generic vendor layout: the GUID, then the data.
struct NodeLayout {
  UINT8 Type;
  UINT8 SubType;
  const CHAR8* KindName;  // "SATA", as the kind list names it
  const NodeField* Fields;  // NULL when FieldCount is 0 (the end nodes: header alone)
  UINT64 FieldCount;
};

// One row per NodeKindTable kind, in its order, and a last one for the end-of-path node
// (0x7F/0xFF, "end of path"), which no kind formats.
extern const NodeLayout NodeLayoutTable[];
extern const UINT64 NodeLayoutCount;

// The row of this type and subtype, NULL when no kind has them.
// Example: (3, 18) -> "SATA", fields at 4, 6 and 8; (3, 0x63) -> NULL.
const NodeLayout* FindNodeLayout(UINT8 Type, UINT8 SubType);

// "hardware", "ACPI", "messaging", "media", "BBS", "end", or "unknown" for another type.
const CHAR8* NodeFamilyName(UINT8 Type);
