# The PE32+ image build: every file of IMAGE_SOURCES compiled with clang++ for the
# x86-64 UEFI target and linked with lld-link into regulatory.efi, a boot-service
# driver with base relocations, no imports and no C or C++ runtime.

find_program(REGULATORY_IMAGE_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16
  clang++-15 clang++-14
  DOC "clang++ used to compile regulatory.efi for the x86-64 UEFI target")
find_program(REGULATORY_IMAGE_LLD_LINK NAMES lld-link lld-link-19 lld-link-18 lld-link-17
  lld-link-16 lld-link-15 lld-link-14
  DOC "lld-link used to link regulatory.efi")
find_program(REGULATORY_IMAGE_OBJDUMP NAMES llvm-objdump llvm-objdump-19 llvm-objdump-18
  llvm-objdump-17 llvm-objdump-16 llvm-objdump-15 llvm-objdump-14
  DOC "llvm-objdump used to check the linked regulatory.efi")
if(NOT REGULATORY_IMAGE_CLANGXX)
  message(FATAL_ERROR "regulatory.efi needs clang++ (Debian package 'clang'); install it "
    "or configure with -DREGULATORY_BUILD_IMAGE=OFF")
endif()
if(NOT REGULATORY_IMAGE_LLD_LINK)
  message(FATAL_ERROR "regulatory.efi needs lld-link (Debian package 'lld'); install it "
    "or configure with -DREGULATORY_BUILD_IMAGE=OFF")
endif()

set(REGULATORY_EFI ${CMAKE_BINARY_DIR}/regulatory.efi)
set(REGULATORY_IMAGE_OBJECT_DIR ${CMAKE_BINARY_DIR}/image_objects)

# Freestanding code for a firmware environment:
# - no exceptions, RTTI, thread-safe static guards or stack protector: each needs runtime
#   support the image does not have;
# - no red zone: firmware interrupt handlers may run on the image's stack;
# - no stack probes (__chkstk): firmware stacks are fully committed;
# - -fno-builtin keeps the compiler from turning loops into memset/memcpy calls; the
#   calls it still emits for struct copies land in platform/compiler_support.cpp.
set(REGULATORY_IMAGE_CXX_FLAGS
  --target=x86_64-unknown-windows
  -std=c++20 -O2
  -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -mno-stack-arg-probe -mno-red-zone
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -Wall -Wextra -Wno-unused-parameter
  -I${PROJECT_SOURCE_DIR})

set(REGULATORY_IMAGE_OBJECTS)
foreach(Source IN LISTS IMAGE_SOURCES REGULATORY_IMAGE_ONLY_SOURCES)
  file(RELATIVE_PATH Relative ${PROJECT_SOURCE_DIR} ${Source})
  set(Object ${REGULATORY_IMAGE_OBJECT_DIR}/${Relative}.obj)
  get_filename_component(ObjectDir ${Object} DIRECTORY)
  add_custom_command(
    OUTPUT ${Object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ObjectDir}
    COMMAND ${REGULATORY_IMAGE_CLANGXX} ${REGULATORY_IMAGE_CXX_FLAGS}
            -MD -MF ${Object}.d -c ${Source} -o ${Object}
    DEPENDS ${Source}
    DEPFILE ${Object}.d
    COMMENT "Compiling ${Relative} for regulatory.efi"
    VERBATIM)
  list(APPEND REGULATORY_IMAGE_OBJECTS ${Object})
endforeach()

# An EFI application or driver is an executable image whose relocations stay in (the
# firmware loads it wherever pool allows), so /dynamicbase is kept and /fixed is never
# given; /tsaware:no drops a Windows-only flag. The exports let a host call the
# device-path library inside the real image.
set(REGULATORY_IMAGE_LINK_FLAGS
  /nologo
  /subsystem:efi_boot_service_driver
  /entry:DriverImageEntry
  /nodefaultlib
  /dynamicbase
  /tsaware:no
  /opt:ref
  /debug:none
  /brepro
  /export:NodeFormatterTable,DATA
  /export:NodeParserTable,DATA
  /export:GenericTypeNameTable,DATA
  /implib:${REGULATORY_IMAGE_OBJECT_DIR}/regulatory.lib)

set(REGULATORY_IMAGE_CHECK)
if(REGULATORY_IMAGE_OBJDUMP)
  set(REGULATORY_IMAGE_CHECK
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${REGULATORY_IMAGE_OBJDUMP} -DIMAGE=${REGULATORY_EFI}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_image.cmake)
endif()

add_custom_command(
  OUTPUT ${REGULATORY_EFI}
  COMMAND ${REGULATORY_IMAGE_LLD_LINK} ${REGULATORY_IMAGE_LINK_FLAGS}
          /out:${REGULATORY_EFI} ${REGULATORY_IMAGE_OBJECTS}
  ${REGULATORY_IMAGE_CHECK}
  DEPENDS ${REGULATORY_IMAGE_OBJECTS} ${PROJECT_SOURCE_DIR}/cmake/check_image.cmake
  COMMENT "Linking regulatory.efi"
  VERBATIM)

add_custom_target(regulatory_efi ALL DEPENDS ${REGULATORY_EFI})
set_property(GLOBAL PROPERTY REGULATORY_EFI_PATH ${REGULATORY_EFI})
