// Whether the image backend should exist and, when it does not, why: lets a test fail
// loudly when regulatory.efi was built but would not load.
#pragma once
#include <string>

#include "host/pe/pe_image.h"

// True when this build produced regulatory.efi, so the image backend must load.
bool ImageBackendExpected();
// Why ImageBackend() is NULL (the loader's one-line message); empty when it loaded.
const std::string& ImageBackendError();
// The loaded regulatory.efi behind the image backend, or NULL when it did not load.
const LoadedImage* ImageBackendImage();
