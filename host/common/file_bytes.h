// The one bounded reader every file the image loader, the store and the tools read goes through.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/uefi.h"

// What a symbolic link as the last component of a path gets.
enum class FinalLink { Follow, Refuse };

// Reads the whole regular file at Path into Bytes when it holds at most Limit bytes (a
// whole number of MiB). The file is opened without blocking, so a FIFO is refused at once
// instead of waited on; anything but a regular file (a directory, a FIFO, a device such as
// /dev/zero, a socket) is refused unread. With FinalLink::Refuse a symbolic link as the
// last component is refused, not followed. Reading stops at the bound even when the file
// grows while it is read. Returns false with the reason in Error and Bytes unspecified:
// the system's text for a file that cannot be opened or read ("No such file or
// directory"), "a symbolic link", "not a regular file", or "larger than N MiB".
bool ReadBoundedFile(const std::string& Path, size_t Limit, std::vector<UINT8>* Bytes, std::string* Error,
                     FinalLink Links = FinalLink::Follow);

// The same for Path relative to the directory open as Directory (AT_FDCWD: the working
// directory), so a caller holding a directory reads from that directory even when its
// path has come to name another one.
bool ReadBoundedFileAt(int Directory, const std::string& Path, size_t Limit, std::vector<UINT8>* Bytes,
                       std::string* Error, FinalLink Links = FinalLink::Follow);

// Reads the open stream Descriptor (standard input, say) to its end into Bytes, refusing
// it with "larger than N MiB" once it passes Limit bytes, so an endless stream is never
// read without end. The descriptor is left open. Errors as for ReadBoundedFile.
bool ReadBoundedStream(int Descriptor, size_t Limit, std::vector<UINT8>* Bytes, std::string* Error);
