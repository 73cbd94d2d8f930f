// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatVendorNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParseVenHwNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVenMsgNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVenMediaNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVenPcAnsiNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVenVt100Node) { (void)Text; return NULL; }
NODE_PARSER(ParseVenVt100PlusNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVenUtf8Node) { (void)Text; return NULL; }
NODE_PARSER(ParseUartFlowCtrlNode) { (void)Text; return NULL; }
NODE_PARSER(ParseSasNode) { (void)Text; return NULL; }
NODE_PARSER(ParseDebugPortNode) { (void)Text; return NULL; }
void AppendSasTopology(PathTextBuffer* Buffer, UINT16 Topology) { (void)Buffer; (void)Topology; }
UINT16 SasTopologyFromText(const CHAR16*, const CHAR16*, const CHAR16*, const CHAR16*) { return 0; }
