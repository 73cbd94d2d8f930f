# Checks a linked regulatory.efi with llvm-objdump and fails the build when the image is
# not what firmware expects: PE32+, EFI boot service driver, no imports, no static
# constructors or thread-local data (both need a runtime the image does not have).
# Run as: cmake -DOBJDUMP=<llvm-objdump> -DIMAGE=<file> -P check_image.cmake
execute_process(COMMAND ${OBJDUMP} -h -p ${IMAGE}
  OUTPUT_VARIABLE Dump ERROR_VARIABLE DumpError RESULT_VARIABLE DumpResult)
if(NOT DumpResult EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: llvm-objdump failed: ${DumpError}")
endif()

set(Problems)
if(NOT Dump MATCHES "Magic[ \t]+020b")
  list(APPEND Problems "optional header is not PE32+")
endif()
if(NOT Dump MATCHES "Subsystem[ \t]+0000000b")
  list(APPEND Problems "subsystem is not EFI boot service driver (11)")
endif()
foreach(Directory "Entry 1" "Entry c" "Entry d")
  if(NOT Dump MATCHES "${Directory} 0+ 0+ ")
    list(APPEND Problems "has an import directory (${Directory})")
  endif()
endforeach()
if(NOT Dump MATCHES "Entry 9 0+ 0+ ")
  list(APPEND Problems "has thread-local storage")
endif()
if(Dump MATCHES "\n *[0-9]+ (\\.CRT|\\.tls|\\.idata)[^ ]*")
  list(APPEND Problems "has a section needing a runtime: ${CMAKE_MATCH_1}")
endif()
if(Dump MATCHES "Entry 5 0+ 0+ ")
  list(APPEND Problems "has no base relocations")
endif()

if(Problems)
  list(JOIN Problems "; " Text)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${IMAGE}: ${Text}")
endif()
