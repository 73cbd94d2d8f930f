// The ordering and equality of the simulated variable store's keys and variables.
#include "host/firmware/variable_store.h"

#include <cstring>

#include "host/common/guid_text.h"

// Sorts keys by name first and by the raw bytes of the GUID second, so equal names under different
// vendors stay separate map entries. The byte order is a tie-break and need not match the GUID's
// printed order.
bool operator<(const VariableKey& First, const VariableKey& Second) {
  if (First.Name != Second.Name) {
    return First.Name < Second.Name;
  }
  return std::memcmp(&First.Guid, &Second.Guid, sizeof(EFI_GUID)) < 0;
}

bool operator==(const VariableKey& First, const VariableKey& Second) {
  return First.Name == Second.Name && SameGuid(First.Guid, Second.Guid);
}

bool operator==(const StoredVariable& First, const StoredVariable& Second) {
  return First.Attributes == Second.Attributes && First.Data == Second.Data;
}
