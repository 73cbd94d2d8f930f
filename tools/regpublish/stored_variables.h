// regpublish's commands for a real system: decode published variables, check a store
// against what the driver publishes from its "Setup", and make a "Setup" to test with.
// Each returns its exit status and leaves the report in Output; bad input gives
// VariablesBadInput with one line in Error and nothing in Output.
#pragma once
#include <optional>
#include <string>
#include <vector>

inline constexpr int VariablesAgree = 0;    // decoded, agreed, written
inline constexpr int VariablesDiffer = 1;   // check: some publication is not as the driver publishes it
inline constexpr int VariablesBadInput = 2;  // a file that cannot be read or is not what it must be

// decode FILE...: each FILE an efivarfs file ("Name-guid", 4 attribute bytes, the data),
// a store folder of such files, or U-Boot's ubootefi.var. Every publication of the
// driver, and "Setup", is printed field by field; other variables are named as not
// decoded. A publication whose size is not the driver's is shown undecoded, with why.
int DecodeVariables(const std::vector<std::string>& Inputs, std::string* Output, std::string* Error);

// check --store DIR: reads "Setup" and the eleven publications from DIR (a store or a
// copy of /sys/firmware/efi/efivars; or U-Boot's ubootefi.var file), lays out what the driver publishes from that
// "Setup" (its built-in defaults when "Setup" is missing or longer than it reads), and
// says for each publication whether the stored one equals it with attributes 7; for one
// that does not, the first differing byte and its field. VariablesAgree only when all
// eleven agree.
int CheckStore(const std::string& Store, std::string* Output, std::string* Error);

// make-setup FIELD=VALUE... -o FILE: a "Setup" of the size the driver reads, every byte 0
// or from From, with the named record fields written at their Setup offsets. A field of
// one number (SplcSelector, SplcValue16, SplcValue32, WrddSelector, WrddValue, SadsValue)
// takes a decimal or 0x-hexadecimal number that fits its width; a data field (WandData,
// WrdsData, EwrdData, WgdsData, BrdsData) takes hexadecimal bytes, exactly its width,
// blanks allowed. With Efivarfs the file starts with the attributes 07 00 00 00, as a
// copy from efivarfs does. The file is replaced whole (OutputTarget, WriteFileWhole).
struct MakeSetupRequest {
  std::vector<std::string> Assignments;
  std::optional<std::string> From;
  std::string Out;
  bool Efivarfs = false;
};
int MakeSetup(const MakeSetupRequest& Request, std::string* Output, std::string* Error);
