// Node bytes placed flush against an inaccessible page, so a formatter that reads one
// byte past a node's Length crashes the test instead of passing by luck; and the text a
// short node must print instead of its kind's form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devpath/core/node.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/library_backends.h"

class GuardedNodeBytes {
 public:
  // Copies Bytes so that the last byte is the last readable byte before a PROT_NONE page.
  explicit GuardedNodeBytes(const std::vector<uint8_t>& Bytes) : Bytes_(Bytes) {}

  const EFI_DEVICE_PATH_PROTOCOL* Node() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes_.Data());
  }

 private:
  GuardedBytes Bytes_;
};

// Formats Node (header included; its Length must equal its size) from a guarded copy
// with the backend's formatter for its type and subtype, and releases the text. Throws
// std::runtime_error when the table has no such formatter or the buffer comes back
// broken.
std::string FormatGuardedNode(const LibraryBackend& Backend, const std::vector<uint8_t>& Node, bool DisplayOnly,
                              bool AllowShortcuts = false);

// Runs the backend's parser called Name on a guarded copy of Text (so a parser that reads
// past the NUL crashes the test); the node's bytes, released from pool, or nullopt when
// the parser returns NULL. Throws std::runtime_error when the table has no such name.
std::optional<std::vector<uint8_t>> ParseGuardedText(const LibraryBackend& Backend, const char* Name,
                                                     const std::u16string& Text);

// The generic text of a node, built from its bytes: "Msg(0x2,0100)" for type 3,
// subtype 2, data 01 00; "Msg(0x11)" without data; types outside 1-5 as
// "Path(0x7F,0x1,...)".
std::string GenericNodeText(const std::vector<uint8_t>& Node);
