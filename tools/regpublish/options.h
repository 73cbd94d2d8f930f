// regpublish's command line: what one simulated boot should look like.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"

struct RegpublishOptions {
  std::optional<std::string> StoreDirectory;
  std::optional<std::string> SetupFile;
  bool SetupEfivarfs = false;  // --setup-efivarfs: SetupFile starts with 4 bytes of attributes
  std::optional<std::string> ImageFile;  // --image: boot this PE32+ file, not the linked-in driver
  bool LockProtocol = true;
  // --fail SERVICE:N:STATUS, in order: the Nth call of Service (of any service for
  // "any") answers Status. A call the boot never makes is no error.
  std::vector<FirmwareFault> Faults;
  bool Json = false;
  bool Calls = false;  // also print every firmware call of the boot
  bool Explain = false;  // where each published byte came from
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. Returns false with a one-line message in
// Error (naming the bad argument) for anything it does not accept.
bool ParseRegpublishOptions(const std::vector<std::string>& Arguments, RegpublishOptions* Options,
                            std::string* Error);

// A status given as a number (decimal or 0x-hexadecimal, at most 64 bits) or by name:
// the UEFI constant (EFI_NOT_FOUND), or the print engine's status text with or without
// its spaces ("Not Found", NotFound), in any letter case. Names are matched against the
// print engine's own texts, so there is one list of statuses in the project.
std::optional<EFI_STATUS> ParseStatus(std::string_view Text);

// The text --help prints: the options and the exit statuses.
const char* RegpublishUsage();
