// PLACEHOLDER: the loaded-image backend arrives with the PE loader.
#include "tests/support/library_backends.h"
const LibraryBackend* ImageBackend() { return nullptr; }
