// Hardware and ACPI node kinds.
//
// Declared in the order of their blocks in hardware_acpi.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"

NODE_KIND(PciKind, HARDWARE_DEVICE_PATH, 1, 6, FormatPciNode);
NODE_NAME(PciName, u"Pci", ParsePciNode);

NODE_KIND(PcCardKind, HARDWARE_DEVICE_PATH, 2, 5, FormatPcCardNode);
NODE_NAME(PcCardName, u"PcCard", ParsePcCardNode);

NODE_KIND(MemoryMappedKind, HARDWARE_DEVICE_PATH, 3, 24, FormatMemoryMappedNode);
NODE_NAME(MemoryMappedName, u"MemoryMapped", ParseMemoryMappedNode);

NODE_KIND(ControllerKind, HARDWARE_DEVICE_PATH, 5, 8, FormatControllerNode);
NODE_NAME(ControllerName, u"Ctrl", ParseControllerNode);

NODE_KIND(BmcKind, HARDWARE_DEVICE_PATH, 6, 13, FormatBmcNode);
NODE_NAME(BmcName, u"BMC", ParseBmcNode);

// The PNP products with a name of their own read under that name.
NODE_KIND(AcpiKind, ACPI_DEVICE_PATH, 1, 12, FormatAcpiNode);
NODE_NAME(AcpiName, u"Acpi", ParseAcpiNode);
NODE_NAME(PciRootName, u"PciRoot", ParsePciRootNode);
NODE_NAME(PcieRootName, u"PcieRoot", ParsePcieRootNode);
NODE_NAME(FloppyName, u"Floppy", ParseFloppyNode);
NODE_NAME(KeyboardName, u"Keyboard", ParseKeyboardNode);
NODE_NAME(SerialName, u"Serial", ParseSerialNode);
NODE_NAME(ParallelPortName, u"ParallelPort", ParseParallelPortNode);

// Three ids and three empty strings at least; the strings must end within the node.
NODE_KIND(AcpiExKind, ACPI_DEVICE_PATH, 2, 19, FormatAcpiExNode);
NODE_NAME(AcpiExName, u"AcpiEx", ParseAcpiExNode);
NODE_NAME(AcpiExpName, u"AcpiExp", ParseAcpiExpNode);

// One ADR at least, then any number of further ADRs.
NODE_KIND(AcpiAdrKind, ACPI_DEVICE_PATH, 3, 8, FormatAcpiAdrNode);
NODE_NAME(AcpiAdrName, u"AcpiAdr", ParseAcpiAdrNode);
