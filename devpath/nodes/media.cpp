// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_FORMATTER(FormatHardDriveNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatCdromNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatMediaProtocolNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatFilePathNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatFvNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatFvFileNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatOffsetNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatRamDiskNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatBbsNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_FORMATTER(FormatEndInstanceNode) { (void)DisplayOnly; (void)AllowShortcuts; AppendGenericNode(Buffer, Node); }
NODE_PARSER(ParseHardDriveNode) { (void)Text; return NULL; }
NODE_PARSER(ParseCdromNode) { (void)Text; return NULL; }
NODE_PARSER(ParseMediaProtocolNode) { (void)Text; return NULL; }
NODE_PARSER(ParseFvNode) { (void)Text; return NULL; }
NODE_PARSER(ParseFvFileNode) { (void)Text; return NULL; }
NODE_PARSER(ParseOffsetNode) { (void)Text; return NULL; }
NODE_PARSER(ParseRamDiskNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVirtualDiskNode) { (void)Text; return NULL; }
NODE_PARSER(ParseVirtualCdNode) { (void)Text; return NULL; }
NODE_PARSER(ParsePersistentVirtualDiskNode) { (void)Text; return NULL; }
NODE_PARSER(ParsePersistentVirtualCdNode) { (void)Text; return NULL; }
NODE_PARSER(ParseBbsNode) { (void)Text; return NULL; }
