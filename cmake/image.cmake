# PE32+ image builds for the x86-64 UEFI target: AddEfiImage compiles a source list with
# clang++ and links it with lld-link into an .efi with base relocations, no imports and
# no C or C++ runtime, checked by check_image.cmake. regulatory.efi is the first of them.

find_program(REGULATORY_IMAGE_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16
  clang++-15 clang++-14
  DOC "clang++ used to compile the .efi images for the x86-64 UEFI target")
find_program(REGULATORY_IMAGE_LLD_LINK NAMES lld-link lld-link-19 lld-link-18 lld-link-17
  lld-link-16 lld-link-15 lld-link-14
  DOC "lld-link used to link the .efi images")
find_program(REGULATORY_IMAGE_OBJDUMP NAMES llvm-objdump llvm-objdump-19 llvm-objdump-18
  llvm-objdump-17 llvm-objdump-16 llvm-objdump-15 llvm-objdump-14
  DOC "llvm-objdump used to check the linked .efi images")
if(NOT REGULATORY_IMAGE_CLANGXX)
  message(FATAL_ERROR "regulatory.efi needs clang++ (Debian package 'clang'); install it "
    "or configure with -DREGULATORY_BUILD_IMAGE=OFF")
endif()
if(NOT REGULATORY_IMAGE_LLD_LINK)
  message(FATAL_ERROR "regulatory.efi needs lld-link (Debian package 'lld'); install it "
    "or configure with -DREGULATORY_BUILD_IMAGE=OFF")
endif()
if(NOT REGULATORY_IMAGE_OBJDUMP)
  message(FATAL_ERROR "the image checks need llvm-objdump (Debian package 'llvm'); install it "
    "or configure with -DREGULATORY_BUILD_IMAGE=OFF")
endif()

set(REGULATORY_IMAGE_OBJECT_DIR ${CMAKE_BINARY_DIR}/image_objects)

# Freestanding code for a firmware environment:
# - no exceptions, RTTI, thread-safe static guards or stack protector: each needs runtime
#   support the image does not have;
# - general-purpose registers only: firmware may leave SSE disabled (CR4.OSFXSR clear, as
#   U-Boot does), where the first SSE instruction faults, and a driver must not touch
#   floating-point or vector state it does not own; check_image.cmake proves the result;
# - no jump tables: for this target clang puts them inside .text, where that check would
#   read their bytes as instructions; without them .text holds instructions only;
# - no red zone: firmware interrupt handlers may run on the image's stack;
# - no stack probes (__chkstk): firmware stacks are fully committed;
# - -fno-builtin keeps the compiler from turning loops into memset/memcpy calls; the
#   calls it still emits for struct copies land in platform/compiler_support.cpp.
set(REGULATORY_IMAGE_CXX_FLAGS
  --target=x86_64-unknown-windows
  -std=c++20 -O2
  -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -mno-stack-arg-probe -mno-red-zone -mgeneral-regs-only -fno-jump-tables
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -Wall -Wextra -Wno-unused-parameter
  -I${PROJECT_SOURCE_DIR})

# The object of one source, compiled once however many images link it. Every image is
# declared from the top-level directory, so one rule serves them all.
function(RegulatoryImageObject Source ObjectVariable)
  file(RELATIVE_PATH Relative ${PROJECT_SOURCE_DIR} ${Source})
  set(Object ${REGULATORY_IMAGE_OBJECT_DIR}/${Relative}.obj)
  get_property(Declared GLOBAL PROPERTY REGULATORY_IMAGE_OBJECTS_DECLARED)
  if(NOT Object IN_LIST Declared)
    get_filename_component(ObjectDir ${Object} DIRECTORY)
    add_custom_command(
      OUTPUT ${Object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ObjectDir}
      COMMAND ${REGULATORY_IMAGE_CLANGXX} ${REGULATORY_IMAGE_CXX_FLAGS}
              -MD -MF ${Object}.d -c ${Source} -o ${Object}
      DEPENDS ${Source}
      DEPFILE ${Object}.d
      COMMENT "Compiling ${Relative} for the .efi images"
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY REGULATORY_IMAGE_OBJECTS_DECLARED ${Object})
  endif()
  set(${ObjectVariable} ${Object} PARENT_SCOPE)
endfunction()

# AddEfiImage(<target> FILE <name.efi> SUBSYSTEM <driver|application> ENTRY <symbol>
#             SOURCES <source>... [EXPORTS <symbol>...])
# Builds ${CMAKE_BINARY_DIR}/<name.efi> from the sources (absolute paths) and
# REGULATORY_IMAGE_ONLY_SOURCES (the C library routines the compiler calls), as a
# boot-service driver or an application with the given entry point, checks it with
# check_image.cmake (a failed check deletes the image and fails the build), and adds
# the target <target> that builds it with ALL. EXPORTS are data symbols the image
# exports by name. Call it from the top-level directory.
function(AddEfiImage Target)
  cmake_parse_arguments(PARSE_ARGV 1 Image "" "FILE;SUBSYSTEM;ENTRY" "SOURCES;EXPORTS")
  if(Image_SUBSYSTEM STREQUAL "driver")
    set(Subsystem efi_boot_service_driver)
    set(SubsystemNumber 11)
  elseif(Image_SUBSYSTEM STREQUAL "application")
    set(Subsystem efi_application)
    set(SubsystemNumber 10)
  else()
    message(FATAL_ERROR "AddEfiImage(${Target}): SUBSYSTEM is 'driver' or 'application', "
      "not '${Image_SUBSYSTEM}'")
  endif()
  set(Output ${CMAKE_BINARY_DIR}/${Image_FILE})
  get_filename_component(Stem ${Image_FILE} NAME_WE)

  set(Objects)
  foreach(Source IN LISTS Image_SOURCES REGULATORY_IMAGE_ONLY_SOURCES)
    RegulatoryImageObject(${Source} Object)
    list(APPEND Objects ${Object})
  endforeach()

  # An EFI application or driver is an executable image whose relocations stay in (the
  # firmware loads it wherever pool allows), so /dynamicbase is kept and /fixed is never
  # given; /tsaware:no drops a Windows-only flag. /version puts the project's major and
  # minor version into the PE header's image version.
  set(LinkFlags
    /nologo
    /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    /subsystem:${Subsystem}
    /entry:${Image_ENTRY}
    /nodefaultlib
    /dynamicbase
    /tsaware:no
    /opt:ref
    /debug:none
    /brepro)
  foreach(Export IN LISTS Image_EXPORTS)
    list(APPEND LinkFlags /export:${Export},DATA)
  endforeach()
  if(Image_EXPORTS)
    list(APPEND LinkFlags /implib:${REGULATORY_IMAGE_OBJECT_DIR}/${Stem}.lib)
  endif()

  add_custom_command(
    OUTPUT ${Output}
    COMMAND ${REGULATORY_IMAGE_LLD_LINK} ${LinkFlags} /out:${Output} ${Objects}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${REGULATORY_IMAGE_OBJDUMP} -DIMAGE=${Output}
            -DSUBSYSTEM=${SubsystemNumber} -P ${PROJECT_SOURCE_DIR}/cmake/check_image.cmake
    DEPENDS ${Objects} ${PROJECT_SOURCE_DIR}/cmake/check_image.cmake
    COMMENT "Linking ${Image_FILE}"
    VERBATIM)
  add_custom_target(${Target} ALL DEPENDS ${Output})
endfunction()

# The driver. The exports let a host call the device-path library inside the real image.
AddEfiImage(regulatory_efi
  FILE regulatory.efi
  SUBSYSTEM driver
  ENTRY DriverImageEntry
  SOURCES ${IMAGE_SOURCES}
  EXPORTS NodeFormatterTable NodeParserTable GenericTypeNameTable)
set(REGULATORY_EFI ${CMAKE_BINARY_DIR}/regulatory.efi)
set_property(GLOBAL PROPERTY REGULATORY_EFI_PATH ${REGULATORY_EFI})
