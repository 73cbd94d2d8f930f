# The helper images the firmware tests boot beside regulatory.efi, built from the
# project's own sources with the image toolchain. Included from the top-level directory,
# as AddEfiImage wants.
set(FIRMWARE_HELPER_DIR ${PROJECT_SOURCE_DIR}/tests/firmware/images)

AddEfiImage(lock_provider_efi
  FILE lock_provider.efi
  SUBSYSTEM driver
  ENTRY LockProviderEntry
  SOURCES
    ${FIRMWARE_HELPER_DIR}/lock_provider.cpp
    ${FIRMWARE_HELPER_DIR}/helper_protocols.cpp
    ${PROJECT_SOURCE_DIR}/platform/guids.cpp
    ${PROJECT_SOURCE_DIR}/platform/service_tables.cpp
    ${PROJECT_SOURCE_DIR}/base/memory.cpp)

# The page reserver the OS stage runs before the kernel (U-Boot's global data pages).
AddEfiImage(reserve_pages_efi
  FILE reserve_pages.efi
  SUBSYSTEM driver
  ENTRY ReservePagesEntry
  SOURCES
    ${FIRMWARE_HELPER_DIR}/reserve_pages.cpp
    ${PROJECT_SOURCE_DIR}/platform/compiler_support.cpp)

# The probe links the whole image library, so its path texts come from the library's
# own formatters.
set(ProbeLibrarySources ${IMAGE_SOURCES})
list(FILTER ProbeLibrarySources EXCLUDE REGEX "/driver/")
AddEfiImage(probe_efi
  FILE probe.efi
  SUBSYSTEM application
  ENTRY ProbeEntry
  SOURCES
    ${FIRMWARE_HELPER_DIR}/probe.cpp
    ${FIRMWARE_HELPER_DIR}/helper_protocols.cpp
    ${ProbeLibrarySources})
