// Persistence of the simulated variable store in the layout of Linux efivarfs: one file
// per variable, named "Name-guid", holding the 4-byte little-endian attributes and then
// the data.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/firmware/variable_store.h"

// The longest file name a variable may have. The file system allows 255 bytes; the
// temporary file of an atomic save adds a leading "." and a ".tmp" suffix.
inline constexpr size_t MaximumVariableFileName = 250;

// The file name of a variable: its name in UTF-8, "-", its GUID in lower case, e.g.
// ("SPLC", 92DAAF2F-...) -> "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea". Returns false
// with the reason in Error for a name that cannot be a plain file name of the store:
// empty, holding "/", "\", NUL or another control character, starting with ".", holding
// an unpaired surrogate, or giving a file name longer than MaximumVariableFileName.
bool VariableFileName(std::u16string_view Name, const EFI_GUID& Guid, std::string* FileName, std::string* Error);

// The inverse: "Name-guid" with a lower-case GUID and a name that VariableFileName would
// accept. Returns false with the reason in Error otherwise.
bool ParseVariableFileName(std::string_view FileName, VariableKey* Key, std::string* Error);

// Reads every variable file of Directory into Variables. A missing directory is an empty
// store. Hidden files (a leading ".", such as the temporary file of an interrupted save)
// are skipped. A file that is not a well-formed variable (a name without a valid GUID, not
// a regular file, shorter than 4 bytes) stops the load: the result is false, Error is one
// line naming the file, and Variables is left as it was. Nothing on disk is changed.
bool LoadEfivarfsStore(const std::filesystem::path& Directory, VariableStore* Variables, std::string* Error);

// Brings Directory (created when missing) from the state Before to the state After:
// each variable of After that is new or differs from Before is written, each variable of
// Before that After no longer holds is removed; unchanged variables are not touched. Each
// file is written atomically: a temporary file in the same directory, flushed to disk,
// then renamed over the variable's file. Every name is checked before anything is
// written, so an unsafe name writes nothing. Written receives the file names written or
// removed, in order. Returns false with a one-line Error on the first failure.
bool SaveEfivarfsStore(const std::filesystem::path& Directory, const VariableStore& Before, const VariableStore& After,
                       std::vector<std::string>* Written, std::string* Error);
