// The functions the browser module exports to the page, and the one input area and
// result they share.
//
// The page calls ReserveInput, writes the bytes or the UCS-2 text into the area it
// returns, then calls PathToText or TextToPath and reads the ConversionResult (layout in
// web/module/path_conversion.h) from linear memory. Each ReserveInput releases the last
// result and starts the pool over, so one conversion never sees another's blocks.
#include "base/memory.h"
#include "platform/service_tables.h"
#include "web/module/module_pool.h"
#include "web/module/path_conversion.h"

namespace {

ConversionResult LastResult;
void* Input = NULL;
UINT64 InputBytes = 0;

}  // namespace

extern "C" {

// Room for Size bytes of input (for a text: 2 bytes a character); NULL when pool cannot
// hold them, or when blocks of the last conversion were never freed (the pool is then
// not started over, and PoolLiveBlocks tells how many).
__attribute__((export_name("ReserveInput"))) void* ReserveInput(UINT64 Size) {
  InstallModuleBootServices();
  ReleaseConversion(&LastResult);
  if (Input != NULL) {
    BootServicesTable->FreePool(Input);
    Input = NULL;
  }
  InputBytes = 0;
  if (!StartPoolOver()) {
    return NULL;
  }
  // One spare byte, so an empty input still has an address.
  Input = PoolAllocate(Size + 1);
  if (Input != NULL) {
    InputBytes = Size;
  }
  return Input;
}

// The device paths in the first Size reserved bytes as text (see ConvertPathToText).
__attribute__((export_name("PathToText"))) const ConversionResult* PathToText(UINT64 Size, UINT32 DisplayOnly,
                                                                               UINT32 AllowShortcuts) {
  if (Size > InputBytes) {
    Size = InputBytes;
  }
  ConvertPathToText(static_cast<const UINT8*>(Input), Size, DisplayOnly != 0 ? TRUE : FALSE,
                    AllowShortcuts != 0 ? TRUE : FALSE, &LastResult);
  return &LastResult;
}

// The path text of the first Characters reserved UCS-2 characters as bytes (see
// ConvertTextToPath).
__attribute__((export_name("TextToPath"))) const ConversionResult* TextToPath(UINT64 Characters) {
  if (Characters > InputBytes / 2) {
    Characters = InputBytes / 2;
  }
  ConvertTextToPath(static_cast<const CHAR16*>(Input), Characters, &LastResult);
  return &LastResult;
}

// Blocks allocated and not freed; 1 (the input area) right after a ReserveInput that
// succeeded, plus the blocks the result holds after a conversion.
__attribute__((export_name("PoolLiveBlocks"))) UINT64 ExportedPoolLiveBlocks() { return PoolLiveBlocks(); }

}  // extern "C"
