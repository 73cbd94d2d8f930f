// The image backend: the built regulatory.efi, loaded by the PE loader, started once
// against the simulated firmware, and reached through its entry point and exported tables.
#include <cstdio>
#include <optional>
#include <string>

#include "host/firmware/simulated_firmware.h"
#include "host/pe/pe_image.h"
#include "tests/support/image_backend_status.h"
#include "tests/support/library_backends.h"

namespace {

struct ImageBackendState {
  std::optional<LoadedImage> Image;
  std::optional<LibraryBackend> Backend;
  std::string Error;  // why the image backend is missing; empty when it loaded
};

ImageBackendState LoadImageBackend() {
  ImageBackendState State;
#ifdef REGULATORY_EFI_PATH
  State.Image = LoadPeImageFile(REGULATORY_EFI_PATH, &State.Error);
  if (!State.Image) {
    return State;
  }
  const LoadedImage& Image = *State.Image;
  const auto* Formatters = static_cast<const NodeFormatterRow*>(Image.Export("NodeFormatterTable"));
  const auto* Parsers = static_cast<const NodeParserRow*>(Image.Export("NodeParserTable"));
  const auto* GenericNames = static_cast<const GenericTypeNameRow*>(Image.Export("GenericTypeNameTable"));
  if (Formatters == nullptr || Parsers == nullptr || GenericNames == nullptr) {
    State.Error = std::string(REGULATORY_EFI_PATH) + ": the image lacks one of the exports NodeFormatterTable, "
                                                     "NodeParserTable, GenericTypeNameTable";
    return State;
  }
  // Starting the image is what stores the simulated firmware's tables in the image's own
  // BootServicesTable and RuntimeServicesTable, as real firmware would. Its status does
  // not matter here (the driver tests check it); the tables outlive every Reset().
  SimulatedFirmware::Instance().Reset();
  StartLoadedImage(Image);
  SimulatedFirmware::Instance().Reset();
  State.Backend = LibraryBackend{"image", Image.Entry(), Formatters, Parsers, GenericNames};
#else
  State.Error = "this build has no regulatory.efi (REGULATORY_BUILD_IMAGE is OFF)";
#endif
  return State;
}

ImageBackendState& TheImageBackend() {
  static ImageBackendState State = [] {
    ImageBackendState Loaded = LoadImageBackend();
    if (!Loaded.Backend && ImageBackendExpected()) {
      std::fprintf(stderr, "image backend not loaded: %s\n", Loaded.Error.c_str());
    }
    return Loaded;
  }();
  return State;
}

}  // namespace

const LibraryBackend* ImageBackend() {
  ImageBackendState& State = TheImageBackend();
  return State.Backend ? &*State.Backend : nullptr;
}

bool ImageBackendExpected() {
#ifdef REGULATORY_EFI_PATH
  return true;
#else
  return false;
#endif
}

const std::string& ImageBackendError() { return TheImageBackend().Error; }

const LoadedImage* ImageBackendImage() {
  ImageBackendState& State = TheImageBackend();
  return State.Backend ? &*State.Image : nullptr;
}
