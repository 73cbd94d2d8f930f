// Messaging USB and UART node kinds (all MESSAGING_DEVICE_PATH).
//
// Declared in the order of their blocks in messaging_usb_uart.cpp: for each kind its type,
// subtype, minimum length and formatter, and the names its parsers read
// (devpath/core/node_kind.h). The dispatch tables and NodeMinimumLength are built
// from these.
#pragma once
#include "devpath/core/node_kind.h"

NODE_KIND(UsbKind, MESSAGING_DEVICE_PATH, 5, 6, FormatUsbNode);
NODE_NAME(UsbName, u"USB", ParseUsbNode);

// "UsbClass" reads the class from the text; the others fix it.
NODE_KIND(UsbClassKind, MESSAGING_DEVICE_PATH, 15, 11, FormatUsbClassNode);
NODE_NAME(UsbClassName, u"UsbClass", ParseUsbClassTextNode);
NODE_NAME(UsbAudioName, u"UsbAudio", ParseUsbAudioNode);
NODE_NAME(UsbCdcControlName, u"UsbCDCControl", ParseUsbCdcControlNode);
NODE_NAME(UsbHidName, u"UsbHID", ParseUsbHidNode);
NODE_NAME(UsbImageName, u"UsbImage", ParseUsbImageNode);
NODE_NAME(UsbPrinterName, u"UsbPrinter", ParseUsbPrinterNode);
NODE_NAME(UsbMassStorageName, u"UsbMassStorage", ParseUsbMassStorageNode);
NODE_NAME(UsbHubName, u"UsbHub", ParseUsbHubNode);
NODE_NAME(UsbCdcDataName, u"UsbCDCData", ParseUsbCdcDataNode);
NODE_NAME(UsbSmartCardName, u"UsbSmartCard", ParseUsbSmartCardNode);
NODE_NAME(UsbVideoName, u"UsbVideo", ParseUsbVideoNode);
NODE_NAME(UsbDiagnosticName, u"UsbDiagnostic", ParseUsbDiagnosticNode);
NODE_NAME(UsbWirelessName, u"UsbWireless", ParseUsbWirelessNode);
NODE_NAME(UsbDeviceFirmwareUpdateName, u"UsbDeviceFirmwareUpdate", ParseUsbDeviceFirmwareUpdateNode);
NODE_NAME(UsbIrdaBridgeName, u"UsbIrdaBridge", ParseUsbIrdaBridgeNode);
NODE_NAME(UsbTestAndMeasurementName, u"UsbTestAndMeasurement", ParseUsbTestAndMeasurementNode);

// The fixed fields; the serial number fills the rest in whole UCS-2 characters.
NODE_KIND(UsbWwidKind, MESSAGING_DEVICE_PATH, 16, 10, FormatUsbWwidNode);
NODE_NAME(UsbWwidName, u"UsbWwid", ParseUsbWwidNode);

// 4 reserved bytes follow the header.
NODE_KIND(UartKind, MESSAGING_DEVICE_PATH, 14, 19, FormatUartNode);
NODE_NAME(UartName, u"Uart", ParseUartNode);
