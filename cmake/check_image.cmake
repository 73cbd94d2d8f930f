# Checks a linked .efi image with llvm-objdump and fails the build when the image is not
# what firmware expects: PE32+, the subsystem asked for (11 EFI boot service driver, 10
# EFI application), no imports, no static constructors or thread-local data (both need a
# runtime the image does not have), and no instruction that uses an SSE, AVX, MMX or x87
# register (firmware may leave SSE disabled, and that state is not the image's).
# Run as: cmake -DOBJDUMP=<llvm-objdump> -DIMAGE=<file> -DSUBSYSTEM=<11|10> -P check_image.cmake
execute_process(COMMAND ${OBJDUMP} -h -p ${IMAGE}
  OUTPUT_VARIABLE Dump ERROR_VARIABLE DumpError RESULT_VARIABLE DumpResult)
if(NOT DumpResult EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: llvm-objdump failed: ${DumpError}")
endif()

set(Problems)
if(NOT Dump MATCHES "Magic[ \t]+020b")
  list(APPEND Problems "optional header is not PE32+")
endif()
if(SUBSYSTEM EQUAL 10)
  set(SubsystemName "EFI application")
else()
  set(SUBSYSTEM 11)
  set(SubsystemName "EFI boot service driver")
endif()
math(EXPR SubsystemHex "${SUBSYSTEM}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${SubsystemHex}" 2 -1 SubsystemHex)
string(LENGTH "${SubsystemHex}" SubsystemDigits)
math(EXPR Padding "8 - ${SubsystemDigits}")
string(REPEAT "0" ${Padding} SubsystemZeros)
if(NOT Dump MATCHES "Subsystem[ \t]+${SubsystemZeros}${SubsystemHex}")
  list(APPEND Problems "subsystem is not ${SubsystemName} (${SUBSYSTEM})")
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
# Firmware loads an image wherever pool allows. An image linked with absolute addresses
# carries base relocations for them; one whose relocations were stripped (/fixed) can
# only run at its preferred base. An image without any absolute address (a small helper)
# needs no relocations and has none.
if(Dump MATCHES "\nCharacteristics 0x([0-9a-fA-F]+)")
  math(EXPR RelocationsStripped "0x${CMAKE_MATCH_1} & 1")
  if(RelocationsStripped)
    list(APPEND Problems "its base relocations are stripped (linked with /fixed)")
  endif()
else()
  list(APPEND Problems "llvm-objdump shows no file characteristics")
endif()

# The code, in AT&T syntax: registers as %xmm0, %ymm1, %zmm2, %mm3, %st, %st(1). The x87
# instructions all begin with "f" (fld, fnstcw, fxsave, ...), which no general-purpose
# instruction does; ldmxcsr, stmxcsr and emms touch the vector state without naming a
# register.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${IMAGE}
  OUTPUT_VARIABLE Code ERROR_VARIABLE CodeError RESULT_VARIABLE CodeResult)
if(NOT CodeResult EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: llvm-objdump -d failed: ${CodeError}")
endif()
# One instruction a line: "140001000:<spaces><tab>movq<tab>%rcx, %rax".
string(REGEX MATCHALL "[0-9a-f]+:[ \t]+[a-z][^\n]*%[xyz]?mm[0-9][^\n]*|[0-9a-f]+:[ \t]+[a-z][^\n]*%st[^\n]*"
  RegisterUses "${Code}")
string(REGEX MATCHALL "[0-9a-f]+:[ \t]+(f[a-z0-9]*|ldmxcsr|stmxcsr|emms)([ \t][^\n]*)?\n"
  InstructionUses "${Code}")
set(VectorUses ${RegisterUses} ${InstructionUses})
list(LENGTH VectorUses VectorUseCount)
if(VectorUseCount GREATER 0)
  list(SUBLIST VectorUses 0 3 FirstUses)
  list(TRANSFORM FirstUses STRIP)
  list(JOIN FirstUses " | " FirstUsesText)
  list(APPEND Problems "${VectorUseCount} instructions use SSE, AVX, MMX or x87 registers, which firmware may leave disabled (first: ${FirstUsesText})")
endif()

if(Problems)
  list(JOIN Problems "; " Text)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${IMAGE}: ${Text}")
endif()
