// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatAtaNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatScsiNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatFibreNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatFibreExNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatSasExNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatNvmeNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUfsNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatSdNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatEmmcNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatI1394Node) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUnitNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatSataNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatI2oNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatInfinibandNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParseAtaNode) { (void)Text; return NULL; }
NODE_PARSER(ParseScsiNode) { (void)Text; return NULL; }
NODE_PARSER(ParseFibreNode) { (void)Text; return NULL; }
NODE_PARSER(ParseFibreExNode) { (void)Text; return NULL; }
NODE_PARSER(ParseI1394Node) { (void)Text; return NULL; }
NODE_PARSER(ParseI2oNode) { (void)Text; return NULL; }
NODE_PARSER(ParseInfinibandNode) { (void)Text; return NULL; }
NODE_PARSER(ParseSasExNode) { (void)Text; return NULL; }
NODE_PARSER(ParseNvmeNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUfsNode) { (void)Text; return NULL; }
NODE_PARSER(ParseSdNode) { (void)Text; return NULL; }
NODE_PARSER(ParseEmmcNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUnitNode) { (void)Text; return NULL; }
NODE_PARSER(ParseSataNode) { (void)Text; return NULL; }
