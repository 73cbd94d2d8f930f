// PLACEHOLDER: temporary stand-ins until this family is written; every one is replaced.
#include "devpath/nodes/node_kinds.h"
#include "devpath/core/text_buffer.h"

NODE_PARSER(ParsePathNode) { (void)Text; return NULL; }
NODE_PARSER(ParseHardwarePathNode) { (void)Text; return NULL; }
NODE_PARSER(ParseAcpiPathNode) { (void)Text; return NULL; }
NODE_PARSER(ParseMsgNode) { (void)Text; return NULL; }
NODE_PARSER(ParseMediaPathNode) { (void)Text; return NULL; }
NODE_PARSER(ParseBbsPathNode) { (void)Text; return NULL; }
EFI_DEVICE_PATH_PROTOCOL* ParseGenericNode(UINT8 Type, CHAR16* Text) { (void)Type; (void)Text; return NULL; }
