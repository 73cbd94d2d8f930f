// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatUsbNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUsbWwidNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUsbClassNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUartNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParseUsbNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUartNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbWwidNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbClassTextNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbAudioNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbCdcControlNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbHidNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbImageNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbPrinterNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbMassStorageNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbHubNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbCdcDataNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbSmartCardNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbVideoNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbDiagnosticNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbWirelessNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbDeviceFirmwareUpdateNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbIrdaBridgeNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUsbTestAndMeasurementNode) { (void)Text; return NULL; }
