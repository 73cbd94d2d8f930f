// The simulated firmware's variable store: UEFI variables keyed by name and vendor GUID.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/uefi.h"

struct VariableKey {
  std::u16string Name;
  EFI_GUID Guid;
};
bool operator<(const VariableKey& First, const VariableKey& Second);
bool operator==(const VariableKey& First, const VariableKey& Second);

struct StoredVariable {
  UINT32 Attributes = 0;
  std::vector<UINT8> Data;
};
bool operator==(const StoredVariable& First, const StoredVariable& Second);

// Ordered so that listings, saves and comparisons are deterministic.
using VariableStore = std::map<VariableKey, StoredVariable>;
