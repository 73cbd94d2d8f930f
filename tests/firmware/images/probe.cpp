// The probe: an EFI application that prints, on the firmware's console, what the driver
// left behind (each of the eleven publications read back and rewritten, the marker
// protocol, the lock provider's event log) and the device path of every handle that has
// one, as bytes and as text made here by the library's own formatters. One line per
// fact, each starting with "PROBE ", so the host can read the console back.
//
// Lines, in order (statuses and attributes in hexadecimal, sizes in decimal, data as two
// upper-case digits a byte):
//   PROBE BEGIN
//   PROBE VARIABLE <name> <guid> get <status> attributes <a> size <n> data <hex> rewrite <status or ->
//   PROBE RUNTIME-CRC32 <valid|invalid>       (the runtime services table's header CRC32)
//   PROBE MARKER handles <n>
//   PROBE LOG count <n> capacity <n>           (or PROBE LOG absent)
//   PROBE EVENT <SetVariable|Refused|RequestToLock> <name> <guid> attributes <a> size <n> status <status>
//   PROBE DEVPATH <hex> <text>                 (or PROBE DEVPATH-MALFORMED <hex>)
//   PROBE EXPERIMENT <index> status <status> size <n> attributes <a>
//   PROBE END
#include "base/memory.h"
#include "base/print.h"
#include "devpath/devpath.h"
#include "platform/guids.h"
#include "platform/service_tables.h"
#include "regulatory/publisher.h"
#include "tests/firmware/images/helper_protocols.h"
#include "tests/firmware/images/variable_experiments.h"

namespace {

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Console = NULL;

constexpr UINTN LineCharacters = 512;
// No firmware path comes near this; a walk that gets here has met a broken path.
constexpr UINTN LongestPath = 0x10000;

void PrintLine(const CHAR16* Format, ...) {
  CHAR16 Line[LineCharacters];
  va_list Arguments;
  va_start(Arguments, Format);
  FormatEngine(Line, LineCharacters, PrintFormatWide | PrintOutputWide, Format, Arguments);
  va_end(Arguments);
  Console->OutputString(Console, Line);
}

// Bytes as upper-case hexadecimal, in pieces that fit one formatted line.
void PrintBytes(const UINT8* Bytes, UINTN Size) {
  constexpr UINTN Piece = 128;
  CHAR16 Text[2 * Piece + 1];
  for (UINTN Start = 0; Start < Size; Start += Piece) {
    UINTN Count = Size - Start < Piece ? Size - Start : Piece;
    for (UINTN Index = 0; Index < Count; Index++) {
      WideFormatInto(&Text[2 * Index], 3 * sizeof(CHAR16), u"%02X", Bytes[Start + Index]);
    }
    Text[2 * Count] = 0;
    Console->OutputString(Console, Text);
  }
}

struct Publication {
  const CHAR16* Name;
  const EFI_GUID* VendorGuid;
};

// Reads the variable whole (its size asked first), prints it, and writes the same bytes
// with the same attributes back, which the lock must refuse.
void ProbeVariable(const Publication& Variable) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  UINT8* Data = NULL;
  EFI_STATUS Status = RuntimeServicesTable->GetVariable(Variable.Name, Variable.VendorGuid, &Attributes, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Data = static_cast<UINT8*>(PoolAllocate(Size));
    Status = Data == NULL ? EFI_OUT_OF_RESOURCES
                          : RuntimeServicesTable->GetVariable(Variable.Name, Variable.VendorGuid, &Attributes, &Size,
                                                              Data);
  }
  if (EFI_ERROR(Status)) {
    Attributes = 0;
    Size = 0;
  }
  PrintLine(u"PROBE VARIABLE %s %g get 0x%lx attributes 0x%x size %lu data ", Variable.Name, Variable.VendorGuid,
            Status, Attributes, Size);
  PrintBytes(Data, EFI_ERROR(Status) ? 0 : Size);
  if (EFI_ERROR(Status)) {
    PrintLine(u" rewrite -\r\n");
  } else {
    EFI_STATUS Rewrite = RuntimeServicesTable->SetVariable(Variable.Name, Variable.VendorGuid, Attributes, Size, Data);
    PrintLine(u" rewrite 0x%lx\r\n", Rewrite);
  }
  if (Data != NULL) {
    FreePool(Data);
  }
}

// Handles that carry Protocol; 0 and NULL when none does (or the firmware refuses).
UINTN HandlesWith(const EFI_GUID* Protocol, EFI_HANDLE** Handles) {
  UINTN Count = 0;
  *Handles = NULL;
  if (EFI_ERROR(BootServicesTable->LocateHandleBuffer(ByProtocol, Protocol, NULL, &Count, Handles))) {
    *Handles = NULL;
    return 0;
  }
  return Count;
}

// Checks the CRC32 on a copy of the table, so the table itself is never touched.
void ProbeRuntimeCrc() {
  UINT32 HeaderSize = RuntimeServicesTable->Hdr.HeaderSize;
  UINT8* Copy = static_cast<UINT8*>(PoolAllocateCopy(HeaderSize, RuntimeServicesTable));
  UINT32 Crc32 = 0;
  BOOLEAN Valid = FALSE;
  if (Copy != NULL && HeaderSize >= sizeof(EFI_TABLE_HEADER)) {
    reinterpret_cast<EFI_TABLE_HEADER*>(Copy)->CRC32 = 0;
    Valid = !EFI_ERROR(BootServicesTable->CalculateCrc32(Copy, HeaderSize, &Crc32)) &&
            Crc32 == RuntimeServicesTable->Hdr.CRC32;
  }
  if (Copy != NULL) {
    FreePool(Copy);
  }
  PrintLine(Valid ? u"PROBE RUNTIME-CRC32 valid\r\n" : u"PROBE RUNTIME-CRC32 invalid\r\n");
}

void ProbeMarker() {
  EFI_HANDLE* Handles = NULL;
  UINTN Count = HandlesWith(&RegulatoryPublishedGuid, &Handles);
  PrintLine(u"PROBE MARKER handles %lu\r\n", Count);
  if (Handles != NULL) {
    FreePool(Handles);
  }
}

const CHAR16* EventKindName(UINT32 Kind) {
  switch (Kind) {
    case HelperSetVariablePassedOn:
      return u"SetVariable";
    case HelperSetVariableRefused:
      return u"Refused";
    case HelperRequestToLock:
      return u"RequestToLock";
    default:
      return u"Unknown";
  }
}

void ProbeEventLog() {
  void* Interface = NULL;
  if (EFI_ERROR(BootServicesTable->LocateProtocol(&HelperEventLogGuid, NULL, &Interface)) || Interface == NULL) {
    PrintLine(u"PROBE LOG absent\r\n");
    return;
  }
  const HelperEventLog* Log = static_cast<const HelperEventLog*>(Interface);
  PrintLine(u"PROBE LOG count %lu capacity %lu\r\n", Log->Count, Log->Capacity);
  UINT64 Kept = Log->Count < Log->Capacity ? Log->Count : Log->Capacity;
  for (UINT64 Index = 0; Index < Kept; Index++) {
    const HelperEvent* Event = &Log->Entries[Index];
    PrintLine(u"PROBE EVENT %s %s %g attributes 0x%x size %lu status 0x%lx\r\n", EventKindName(Event->Kind),
              Event->Name, &Event->VendorGuid, Event->Attributes, Event->DataSize, Event->Status);
  }
}

// The path's text, node by node through the formatter table (the generic form for a
// node without a row), nodes joined by "/" and instances by the end-of-instance node's
// own ",". Sets *Size to the path's bytes, end node included; FALSE, with *Size the
// bytes read, when a node is shorter than its header or the path runs too long.
BOOLEAN PathText(const EFI_DEVICE_PATH_PROTOCOL* Path, PathTextBuffer* Text, UINTN* Size) {
  const UINT8* Bytes = reinterpret_cast<const UINT8*>(Path);
  UINTN Offset = 0;
  BOOLEAN AfterInstanceEnd = TRUE;
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes + Offset);
    UINTN Length = NodeLength(Node);
    if (Length < NodeHeaderLength || Offset + Length > LongestPath) {
      *Size = Offset + NodeHeaderLength;
      return FALSE;
    }
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      *Size = Offset + Length;
      return TRUE;
    }
    BOOLEAN EndsInstance = Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
    if (!AfterInstanceEnd && !EndsInstance) {
      AppendFormatted(Text, u"/");
    }
    NodeFormatter Formatter = NULL;
    for (const NodeFormatterRow* Row = NodeFormatterTable; Row->Formatter != NULL; Row++) {
      if (Row->Type == Node->Type && Row->SubType == Node->SubType) {
        Formatter = Row->Formatter;
        break;
      }
    }
    if (Formatter != NULL) {
      Formatter(Text, Node, FALSE, FALSE);
    } else {
      AppendGenericNode(Text, Node);
    }
    AfterInstanceEnd = EndsInstance;
    Offset += Length;
  }
}

void ProbeDevicePaths() {
  EFI_HANDLE* Handles = NULL;
  UINTN Count = HandlesWith(&DevicePathProtocolGuid, &Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    void* Interface = NULL;
    if (EFI_ERROR(BootServicesTable->HandleProtocol(Handles[Index], &DevicePathProtocolGuid, &Interface)) ||
        Interface == NULL) {
      continue;
    }
    PathTextBuffer Text = {};
    UINTN Size = 0;
    BOOLEAN Whole = PathText(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Interface), &Text, &Size);
    PrintLine(Whole ? u"PROBE DEVPATH " : u"PROBE DEVPATH-MALFORMED ");
    PrintBytes(static_cast<const UINT8*>(Interface), Size);
    if (Whole) {
      PrintLine(u" ");
      if (Text.Text != NULL) {
        Console->OutputString(Console, Text.Text);
      }
    }
    PrintLine(u"\r\n");
    if (Text.Text != NULL) {
      FreePool(Text.Text);
    }
  }
  if (Handles != NULL) {
    FreePool(Handles);
  }
}

// The variable experiments, in order, each answer printed; the data written is 0xA5
// bytes, the buffers read into are zeroed first.
void ProbeVariableExperiments() {
  UINTN Largest = 1;
  for (const VariableExperiment& Experiment : VariableExperiments) {
    Largest = Experiment.Size > Largest ? Experiment.Size : Largest;
  }
  UINT8* Buffer = static_cast<UINT8*>(PoolAllocate(Largest));
  if (Buffer == NULL) {
    PrintLine(u"PROBE EXPERIMENT-ABSENT out of resources\r\n");
    return;
  }
  for (UINTN Index = 0; Index < VariableExperimentCount; Index++) {
    const VariableExperiment& Experiment = VariableExperiments[Index];
    EFI_STATUS Status;
    UINTN Size = Experiment.Size;
    UINT32 Attributes = 0;
    if (Experiment.Call == ExperimentSet) {
      for (UINTN Byte = 0; Byte < Size; Byte++) {
        Buffer[Byte] = 0xA5;
      }
      Status = RuntimeServicesTable->SetVariable(ExperimentVariableName, &ExperimentVariableGuid,
                                                 Experiment.Attributes, Size, Buffer);
      Size = 0;
    } else {
      ZeroBytes(Buffer, Largest);
      Status = RuntimeServicesTable->GetVariable(ExperimentVariableName, &ExperimentVariableGuid,
                                                 Experiment.Call == ExperimentGet ? &Attributes : NULL, &Size,
                                                 Buffer);
    }
    PrintLine(u"PROBE EXPERIMENT %lu status 0x%lx size %lu attributes 0x%x\r\n", Index, Status, Size, Attributes);
  }
  FreePool(Buffer);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  BootServicesTable = SystemTable->BootServices;
  RuntimeServicesTable = SystemTable->RuntimeServices;
  Console = SystemTable->ConOut;
  PrintLine(u"PROBE BEGIN\r\n");
  // The eleven publications, from the driver's own table, in the order it makes them.
  for (const RegulatoryPublication& Entry : RegulatoryPublications) {
    ProbeVariable({RegulatoryVariableLayouts[Entry.Variable].Name, Entry.VendorGuid});
  }
  ProbeRuntimeCrc();
  ProbeMarker();
  ProbeEventLog();
  ProbeDevicePaths();
  ProbeVariableExperiments();
  PrintLine(u"PROBE END\r\n");
  return EFI_SUCCESS;
}
