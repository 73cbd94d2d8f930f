// The device-path text library: everything a caller needs to turn single device path
// nodes into text and node texts back into nodes.
//
// A caller finds a node's formatter by its exact (Type, SubType) in NodeFormatterTable
// and hands it an empty PathTextBuffer; it finds a parser by name in NodeParserTable and
// hands it a writable copy of the text between the node's parentheses. Text buffers and
// nodes live in boot-services pool and belong to the caller, who releases them with
// FreePool (base/memory.h). NodeMinimumLength (devpath/tables.h) says how short a node
// of a kind may be before it prints in the generic form.
#pragma once
#include "base/memory.h"
#include "base/print.h"
#include "devpath/core/generic_node.h"
#include "devpath/core/node.h"
#include "devpath/core/text_buffer.h"
#include "devpath/core/toolkit.h"
#include "devpath/tables.h"
#include "platform/uefi.h"
