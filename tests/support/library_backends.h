// The ways tests reach the image code: linked into the test program ("host"), or inside
// the built regulatory.efi loaded by the PE loader ("image"). The same test bodies run
// on each, so the product image is proved, not assumed.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "devpath/devpath.h"
#include "platform/uefi.h"

struct LibraryBackend {
  std::string Name;
  EFI_IMAGE_ENTRY_POINT Entry;  // DriverImageEntry of this backend
  const NodeFormatterRow* Formatters;
  const NodeParserRow* Parsers;
  const GenericTypeNameRow* GenericNames;
};

// The host backend always; the image backend too when regulatory.efi was built and
// loads. Before a test calls into a backend's library it calls
// PrepareBackend(backend), which resets the simulated firmware and makes sure the
// backend's image code uses it.
const std::vector<const LibraryBackend*>& LibraryBackends();
void PrepareBackend(const LibraryBackend& Backend);

// The loaded-image backend, or NULL when this build has no regulatory.efi; loads the
// image on first use (tests/support/image_backend.cpp).
const LibraryBackend* ImageBackend();

// Names parameterized test instances after their backend: .../host, .../image.
inline std::string BackendTestName(const testing::TestParamInfo<const LibraryBackend*>& Info) {
  return Info.param->Name;
}

// Shows a backend by its name ("host", "image") wherever the test framework prints a
// parameter, as the test list does, instead of the address of its record.
inline void PrintTo(const LibraryBackend* Backend, std::ostream* Stream) { *Stream << Backend->Name; }
