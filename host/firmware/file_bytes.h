// Whole-file reads with a size bound, for the image loader and the tools.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/uefi.h"

// Reads the whole file at Path into Bytes when it holds at most Limit bytes (a whole
// number of MiB). With RegularOnly anything but a regular file is refused unread (a FIFO
// without a writer at once, not waited on), so a directory or a device such as
// /dev/zero is never read without end; without it a pipe
// or a device is read until it ends or passes Limit. Returns false with the reason in
// Error and Bytes unspecified: the system's text for a file that cannot be opened or
// read ("No such file or directory"), "not a regular file", or "larger than N MiB".
bool ReadBoundedFile(const std::string& Path, size_t Limit, bool RegularOnly, std::vector<UINT8>* Bytes,
                     std::string* Error);
