// The device path node model: the 4-byte header every node starts with, and unaligned
// little-endian access to node fields.
#pragma once
#include "platform/uefi.h"

// Node types.
constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 BBS_DEVICE_PATH = 0x05;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
// End subtypes: the end of one instance of a multi-instance path, and of the whole path.
constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

// Header of every node. Length is the node's whole size, header included, little-endian
// and unaligned; every field of every node may be unaligned.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "node header is 4 bytes");

// The header's size, and the largest node the 16-bit Length can describe.
constexpr UINT32 NodeHeaderLength = 4;
constexpr UINT32 NodeMaximumLength = 0xFFFF;

// Unaligned little-endian reads and writes of node fields at a byte offset.
inline UINT16 ReadNodeUint16(const void* Node, UINTN Offset) {
  const UINT8* Bytes = static_cast<const UINT8*>(Node) + Offset;
  return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
}
inline UINT32 ReadNodeUint32(const void* Node, UINTN Offset) {
  const UINT8* Bytes = static_cast<const UINT8*>(Node) + Offset;
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
         (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}
inline UINT64 ReadNodeUint64(const void* Node, UINTN Offset) {
  return static_cast<UINT64>(ReadNodeUint32(Node, Offset)) |
         (static_cast<UINT64>(ReadNodeUint32(Node, Offset + 4)) << 32);
}
inline void WriteNodeUint16(void* Node, UINTN Offset, UINT16 Value) {
  UINT8* Bytes = static_cast<UINT8*>(Node) + Offset;
  Bytes[0] = static_cast<UINT8>(Value);
  Bytes[1] = static_cast<UINT8>(Value >> 8);
}
inline void WriteNodeUint32(void* Node, UINTN Offset, UINT32 Value) {
  WriteNodeUint16(Node, Offset, static_cast<UINT16>(Value));
  WriteNodeUint16(Node, Offset + 2, static_cast<UINT16>(Value >> 16));
}
inline void WriteNodeUint64(void* Node, UINTN Offset, UINT64 Value) {
  WriteNodeUint32(Node, Offset, static_cast<UINT32>(Value));
  WriteNodeUint32(Node, Offset + 4, static_cast<UINT32>(Value >> 32));
}
// 8-byte fields stored most significant byte first (Fibre Channel Ex, SAS Ex, iSCSI).
inline void WriteNodeUint64BigEndian(void* Node, UINTN Offset, UINT64 Value) {
  UINT8* Bytes = static_cast<UINT8*>(Node) + Offset;
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (56 - 8 * Index));
  }
}

// A GUID field: Data1 to Data3 little-endian, then Data4 in byte order, at any
// alignment, read into an EFI_GUID value.
inline EFI_GUID ReadNodeGuid(const void* Node, UINTN Offset) {
  const UINT8* Bytes = static_cast<const UINT8*>(Node) + Offset;
  EFI_GUID Guid;
  Guid.Data1 = ReadNodeUint32(Bytes, 0);
  Guid.Data2 = ReadNodeUint16(Bytes, 4);
  Guid.Data3 = ReadNodeUint16(Bytes, 6);
  for (UINTN Index = 0; Index < 8; Index++) {
    Guid.Data4[Index] = Bytes[8 + Index];
  }
  return Guid;
}
inline void WriteNodeGuid(void* Node, UINTN Offset, const EFI_GUID& Guid) {
  UINT8* Bytes = static_cast<UINT8*>(Node) + Offset;
  WriteNodeUint32(Bytes, 0, Guid.Data1);
  WriteNodeUint16(Bytes, 4, Guid.Data2);
  WriteNodeUint16(Bytes, 6, Guid.Data3);
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[8 + Index] = Guid.Data4[Index];
  }
}

// The node as the bytes it is made of.
inline const UINT8* NodeBytes(const EFI_DEVICE_PATH_PROTOCOL* Node) { return reinterpret_cast<const UINT8*>(Node); }
inline UINT8* NodeBytes(EFI_DEVICE_PATH_PROTOCOL* Node) { return reinterpret_cast<UINT8*>(Node); }

inline UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) { return ReadNodeUint16(Node, 2); }
inline void SetNodeLength(EFI_DEVICE_PATH_PROTOCOL* Node, UINT16 Length) { WriteNodeUint16(Node, 2, Length); }

// Finds the end of an 8-bit text that starts at Offset of the node. TRUE, with its
// length in characters, when its NUL lies within the node's Length; FALSE otherwise.
inline BOOLEAN NodeNarrowTextLength(const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset, UINTN* Length) {
  const UINT8* Bytes = NodeBytes(Node);
  for (UINTN Index = Offset; Index < NodeLength(Node); Index++) {
    if (Bytes[Index] == 0) {
      *Length = Index - Offset;
      return TRUE;
    }
  }
  return FALSE;
}

// Stores Count characters of Text at Offset of the node, the low 8 bits of each, as an
// 8-bit text without a terminator; the caller has sized the node for them.
inline void WriteNodeNarrowText(void* Node, UINTN Offset, const CHAR16* Text, UINTN Count) {
  UINT8* Bytes = static_cast<UINT8*>(Node) + Offset;
  for (UINTN Index = 0; Index < Count; Index++) {
    Bytes[Index] = static_cast<UINT8>(Text[Index]);
  }
}

// As NodeNarrowTextLength for a UCS-2 text (two bytes a character, unaligned).
inline BOOLEAN NodeWideTextLength(const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset, UINTN* Length) {
  for (UINTN Index = Offset; Index + 1 < NodeLength(Node); Index += 2) {
    if (ReadNodeUint16(Node, Index) == 0) {
      *Length = (Index - Offset) / 2;
      return TRUE;
    }
  }
  return FALSE;
}
