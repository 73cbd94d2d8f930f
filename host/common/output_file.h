// A tool's output file (devpath parse --out, regpublish make-setup -o): where it may be
// written, and writing it whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where an output FILE writes: FILE itself when it is missing (its folder being there) or
// a regular file, or the regular file a symbolic link FILE leads to (the link stays and is
// written through). Anything else (a missing folder, a link to nothing, to a directory or
// a device, a FIFO) is refused with the reason in Error: "no such folder", "not a regular
// file".
bool OutputTarget(const std::string& File, std::string* Target, std::string* Error);

// Replaces Target (a regular file or a new one) whole with Bytes, so that a failed write
// never leaves it truncated or half-written, and a killed run no temporary file for good.
// The replaced file keeps its mode; a new one gets 0666 less the umask. Error says which
// step failed and why: "cannot write: No space left on device".
bool WriteFileWhole(const std::string& Target, const std::vector<uint8_t>& Bytes, std::string* Error);
