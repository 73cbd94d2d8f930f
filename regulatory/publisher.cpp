// PLACEHOLDER: written with the driver.
#include "regulatory/publisher.h"
EFI_STATUS PublishRegulatoryVariables() { return EFI_UNSUPPORTED; }
