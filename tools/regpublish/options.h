// regpublish's command line: what one simulated boot should look like.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/command_line.h"
#include "host/firmware/simulated_firmware.h"
#include "platform/uefi.h"

struct RegpublishOptions {
  std::optional<std::string> StoreDirectory;
  std::optional<std::string> SetupFile;
  bool SetupEfivarfs = false;  // --setup-efivarfs: SetupFile starts with 4 bytes of attributes
  std::optional<std::string> ImageFile;  // --image: boot this PE32+ file, not the linked-in driver
  bool LockProtocol = true;
  // --fail SERVICE:N:STATUS, in order: the Nth call of Service (of any service for
  // "any") answers Status. Each must fire: one whose call the boot never makes is bad
  // input, found after the boot.
  std::vector<FirmwareFault> Faults;
  // --wait SECONDS: the longest wait for a store another run holds; none: no limit.
  std::optional<std::chrono::milliseconds> Wait;
  bool Json = false;
  bool Calls = false;  // also print every firmware call of the boot
  bool Explain = false;  // where each published byte came from
};

// The boot's options from a parsed command line (RegpublishTool's default command), in
// the order given. Returns false with a one-line usage message in Error (naming the
// option) for a value it does not accept.
bool ReadRegpublishOptions(const CommandLine& Line, RegpublishOptions* Options, std::string* Error);

// A status given as a number (decimal or 0x-hexadecimal, at most 64 bits), by its UEFI
// constant name (EFI_VOLUME_CORRUPTED) or by the print engine's text for it ("Volume
// Corrupt"); names and texts are matched ignoring letter case, as service names are
// (efi_volume_corrupted, "volume corrupt").
std::optional<EFI_STATUS> ParseStatus(std::string_view Text);

// The constant name Text most likely means, for a "did you mean": one that differs only in
// letter case, blanks or underscores (efi_not_found, NotFound) or by at most two letters
// (EFI_VOLUME_CORRUPT); "" when none is that near.
std::string NearestStatusName(std::string_view Text);
