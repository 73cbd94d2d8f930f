// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatPciNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatPcCardNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatMemoryMappedNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatControllerNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatBmcNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatAcpiNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatAcpiExNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatAcpiAdrNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParsePciNode) { (void)Text; return NULL; }
NODE_PARSER(ParsePcCardNode) { (void)Text; return NULL; }
NODE_PARSER(ParseMemoryMappedNode) { (void)Text; return NULL; }
NODE_PARSER(ParseControllerNode) { (void)Text; return NULL; }
NODE_PARSER(ParseBmcNode) { (void)Text; return NULL; }
NODE_PARSER(ParseAcpiNode) { (void)Text; return NULL; }
NODE_PARSER(ParsePciRootNode) { (void)Text; return NULL; }
NODE_PARSER(ParsePcieRootNode) { (void)Text; return NULL; }
NODE_PARSER(ParseFloppyNode) { (void)Text; return NULL; }
NODE_PARSER(ParseKeyboardNode) { (void)Text; return NULL; }
NODE_PARSER(ParseSerialNode) { (void)Text; return NULL; }
NODE_PARSER(ParseParallelPortNode) { (void)Text; return NULL; }
NODE_PARSER(ParseAcpiExNode) { (void)Text; return NULL; }
NODE_PARSER(ParseAcpiExpNode) { (void)Text; return NULL; }
NODE_PARSER(ParseAcpiAdrNode) { (void)Text; return NULL; }
