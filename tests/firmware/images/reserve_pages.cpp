// The page reserver: a boot-service driver that claims a range of pages as runtime
// services data, so that an operating system maps them during SetVirtualAddressMap.
// U-Boot keeps its global data in pages its memory map calls conventional, and its
// runtime code still reads them once Linux has switched to its own mapping; reserving
// them before the kernel starts is what lets that call go through.
//
// The range comes from the image's load options (U-Boot's bootefi passes "bootargs"),
// as text: "ADDRESS PAGES", both hexadecimal with "0x", for instance "0x10F000 0x2". The
// host reads where U-Boot keeps its global data from U-Boot's own console and passes
// it in; this image builds in no address.
#include "base/hex_digits.h"
#include "platform/uefi.h"

namespace {

// The loaded image protocol; only LoadOptionsSize and LoadOptions are read.
const EFI_GUID LoadedImageProtocolGuid = {0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  void* FilePath;
  void* Reserved;
  UINT32 LoadOptionsSize;  // in bytes
  void* LoadOptions;
  void* ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  void* Unload;
};
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30, "UEFI layout");
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 0x38, "UEFI layout");

// AllocatePages: the allocation type AllocateAddress (2) takes exactly the pages at
// *Memory, or fails (U-Boot answers EFI_NOT_FOUND when they are not free).
typedef UINT64 EFI_PHYSICAL_ADDRESS;
constexpr UINT32 AllocateAddress = 2;
constexpr UINT32 RuntimeServicesData = 6;  // EfiRuntimeServicesData
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_PAGES)(UINT32 Type, UINT32 MemoryType, UINTN Pages,
                                               EFI_PHYSICAL_ADDRESS* Memory);

constexpr UINT64 PageBytes = 4096;
constexpr UINT64 LargestRange = 256;  // pages: the reserver is for a few, not for a region

EFI_SYSTEM_TABLE* System = NULL;

void Print(const CHAR16* Text) {
  if (System->ConOut != NULL) {
    System->ConOut->OutputString(System->ConOut, Text);
  }
}

// "0x" and one to sixteen hexadecimal digits from Text[*Index], within Length units.
bool TakeHexNumber(const CHAR16* Text, UINTN Length, UINTN* Index, UINT64* Value) {
  if (*Index + 2 > Length || Text[*Index] != u'0' || (Text[*Index + 1] != u'x' && Text[*Index + 1] != u'X')) {
    return false;
  }
  *Index += 2;
  UINTN Digits = 0;
  *Value = 0;
  for (; *Index < Length; ++*Index, Digits++) {
    CHAR16 Unit = Text[*Index];
    UINT64 Digit;
    if (Unit >= u'0' && Unit <= u'9') {
      Digit = Unit - u'0';
    } else if (Unit >= u'A' && Unit <= u'F') {
      Digit = Unit - u'A' + 10;
    } else if (Unit >= u'a' && Unit <= u'f') {
      Digit = Unit - u'a' + 10;
    } else {
      break;
    }
    if (Digits == 16) {
      return false;
    }
    *Value = (*Value << 4) | Digit;
  }
  return Digits > 0;
}

// The range of the load options: exactly "0xADDRESS 0xPAGES", optionally followed by
// NULs (U-Boot counts the terminator in LoadOptionsSize). Anything else is refused.
bool ParseRange(const CHAR16* Text, UINTN Length, UINT64* Address, UINT64* Pages) {
  UINTN Index = 0;
  if (!TakeHexNumber(Text, Length, &Index, Address)) {
    return false;
  }
  if (Index >= Length || Text[Index] != u' ') {
    return false;
  }
  Index++;
  if (!TakeHexNumber(Text, Length, &Index, Pages)) {
    return false;
  }
  for (; Index < Length; Index++) {
    if (Text[Index] != 0) {
      return false;
    }
  }
  return true;
}

void AppendHex(CHAR16* Line, UINTN* Used, UINT64 Value) {
  Line[(*Used)++] = u'0';
  Line[(*Used)++] = u'x';
  int Shift = 60;
  while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) {
    Shift -= 4;
  }
  for (; Shift >= 0; Shift -= 4) {
    Line[(*Used)++] = static_cast<CHAR16>(HexDigits[(Value >> Shift) & 0xF]);
  }
}

void AppendText(CHAR16* Line, UINTN* Used, const CHAR16* Text) {
  while (*Text != 0) {
    Line[(*Used)++] = *Text++;
  }
}

}  // namespace

// Reserves the load options' range as runtime services data and stays resident (the
// pages are never freed). Returns EFI_SUCCESS; EFI_INVALID_PARAMETER for load options
// that are not "0xADDRESS 0xPAGES" with a page-aligned address and 1 to 256 pages; or
// the status of AllocatePages (the pages not free, say). Prints one line saying which:
// "RESERVE 0x10F000 0x2 Success", "RESERVE 0x10F000 0x2 FAILED 0x800000000000000E", or
// "RESERVE FAILED " and what was wrong with the load options.
extern "C" EFI_STATUS EFIAPI ReservePagesEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  System = SystemTable;
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = NULL;
  EFI_STATUS Status =
      SystemTable->BootServices->HandleProtocol(ImageHandle, &LoadedImageProtocolGuid, reinterpret_cast<void**>(&Loaded));
  if (EFI_ERROR(Status)) {
    Print(u"RESERVE FAILED no loaded image protocol\r\n");
    return Status;
  }
  UINT64 Address = 0;
  UINT64 Pages = 0;
  const CHAR16* Options = static_cast<const CHAR16*>(Loaded->LoadOptions);
  UINTN Length = Options == NULL ? 0 : Loaded->LoadOptionsSize / sizeof(CHAR16);
  if (!ParseRange(Options, Length, &Address, &Pages) || Address % PageBytes != 0 || Pages == 0 ||
      Pages > LargestRange) {
    Print(u"RESERVE FAILED load options are not \"0xADDRESS 0xPAGES\" (page-aligned, 1 to 256 pages)\r\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_ALLOCATE_PAGES AllocatePages = reinterpret_cast<EFI_ALLOCATE_PAGES>(SystemTable->BootServices->AllocatePages);
  EFI_PHYSICAL_ADDRESS Memory = Address;
  Status = AllocatePages(AllocateAddress, RuntimeServicesData, Pages, &Memory);

  // "RESERVE 0x10F000 0x2 " and "Success" or "FAILED 0x800000000000000E": at most 90 units.
  CHAR16 Line[96];
  UINTN Used = 0;
  AppendText(Line, &Used, u"RESERVE ");
  AppendHex(Line, &Used, Address);
  Line[Used++] = u' ';
  AppendHex(Line, &Used, Pages);
  if (EFI_ERROR(Status)) {
    AppendText(Line, &Used, u" FAILED ");
    AppendHex(Line, &Used, Status);
  } else {
    AppendText(Line, &Used, u" Success");
  }
  AppendText(Line, &Used, u"\r\n");
  Line[Used] = 0;
  Print(Line);
  return Status;
}
