// The driver's main routine: reads "Setup", publishes the eleven regulatory variables
// and installs the marker protocol.
#pragma once
#include "platform/uefi.h"

// Returns EFI_SUCCESS when every variable was published and locked and the marker was
// installed; otherwise the first error status met, with nothing published undone.
EFI_STATUS PublishRegulatoryVariables();
