// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatMacNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatIpv4Node) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatIpv6Node) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatIscsiNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatVlanNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatDnsNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatUriNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatBluetoothNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatWifiNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatBluetoothLeNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParseMacNode) { (void)Text; return NULL; }
NODE_PARSER(ParseIpv4Node) { (void)Text; return NULL; }
NODE_PARSER(ParseIpv6Node) { (void)Text; return NULL; }
NODE_PARSER(ParseIscsiNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVlanNode) { (void)Text; return NULL; }
NODE_PARSER(ParseDnsNode) { (void)Text; return NULL; }
NODE_PARSER(ParseUriNode) { (void)Text; return NULL; }
NODE_PARSER(ParseBluetoothNode) { (void)Text; return NULL; }
NODE_PARSER(ParseWifiNode) { (void)Text; return NULL; }
NODE_PARSER(ParseBluetoothLeNode) { (void)Text; return NULL; }
