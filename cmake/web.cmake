# The browser build: the device-path library's image code compiled with clang++ for
# wasm64 and linked with wasm-ld into devpath.wasm, together with the module's own
# firmware layer (web/module/), and the static page of web/ copied beside it.
#
# The site folder holds everything the page needs: index.html, style.css, page.js,
# devpath.wasm, and devpath-wasm.js, the same module as base64 text in a classic
# script, because Chromium fetches nothing from a file:// page.

find_program(REGULATORY_WEB_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16
  clang++-15 clang++-14
  DOC "clang++ used to compile devpath.wasm")
find_program(REGULATORY_WEB_WASM_LD NAMES wasm-ld wasm-ld-19 wasm-ld-18 wasm-ld-17 wasm-ld-16
  wasm-ld-15 wasm-ld-14
  DOC "wasm-ld used to link devpath.wasm")
find_program(REGULATORY_WEB_WASM_OPT NAMES wasm-opt
  DOC "wasm-opt (binaryen) used to shrink the linked devpath.wasm")
find_package(Python3 COMPONENTS Interpreter)
if(NOT REGULATORY_WEB_CLANGXX OR NOT REGULATORY_WEB_WASM_LD)
  message(FATAL_ERROR "devpath.wasm needs clang++ and wasm-ld (Debian packages 'clang' and "
    "'lld'); install them or configure with -DREGULATORY_BUILD_WEB=OFF")
endif()
if(NOT REGULATORY_WEB_WASM_OPT)
  message(FATAL_ERROR "devpath.wasm is shrunk by wasm-opt (Debian package 'binaryen'); install "
    "it or configure with -DREGULATORY_BUILD_WEB=OFF")
endif()
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "the page's embedded module is written by python3; install it or "
    "configure with -DREGULATORY_BUILD_WEB=OFF")
endif()

set(REGULATORY_WEB_SITE ${CMAKE_BINARY_DIR}/site)
set(REGULATORY_WEB_OBJECT_DIR ${CMAKE_BINARY_DIR}/wasm_objects)
set(REGULATORY_WASM ${REGULATORY_WEB_SITE}/devpath.wasm)

# The library part of the image code, as the image has it, and the whole-path
# conversion beside it: the driver and the regulatory publisher stay out; the compiler's memset/memcpy come from the same
# compiler_support.cpp as the image's.
set(REGULATORY_WEB_SOURCES ${IMAGE_SOURCES} ${LIBRARY_SOURCES})
list(FILTER REGULATORY_WEB_SOURCES EXCLUDE REGEX "/(driver|regulatory)/")
file(GLOB REGULATORY_WEB_MODULE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/module/*.cpp)
list(APPEND REGULATORY_WEB_SOURCES ${REGULATORY_IMAGE_ONLY_SOURCES} ${REGULATORY_WEB_MODULE_SOURCES})

# The image's freestanding flags (see cmake/image.cmake) for wasm64; the 64-bit target,
# because the UEFI tables the library is written against hold 64-bit pointers. The
# module is optimised for size: every byte of it is sent to each reader of the page.
set(REGULATORY_WEB_CXX_FLAGS
  --target=wasm64-unknown-unknown
  -std=c++20 -Oz
  -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector
  -Wall -Wextra -Wno-unused-parameter
  -I${PROJECT_SOURCE_DIR})

set(REGULATORY_WEB_OBJECTS)
foreach(Source IN LISTS REGULATORY_WEB_SOURCES)
  file(RELATIVE_PATH Relative ${PROJECT_SOURCE_DIR} ${Source})
  set(Object ${REGULATORY_WEB_OBJECT_DIR}/${Relative}.o)
  get_filename_component(ObjectDir ${Object} DIRECTORY)
  add_custom_command(
    OUTPUT ${Object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ObjectDir}
    COMMAND ${REGULATORY_WEB_CLANGXX} ${REGULATORY_WEB_CXX_FLAGS}
            -MD -MF ${Object}.d -c ${Source} -o ${Object}
    DEPENDS ${Source}
    DEPFILE ${Object}.d
    COMMENT "Compiling ${Relative} for devpath.wasm"
    VERBATIM)
  list(APPEND REGULATORY_WEB_OBJECTS ${Object})
endforeach()

# No entry point and no C runtime: the page calls the exported functions. The stack
# gets 1 MiB (the print engine formats numbers into locals); the pool grows above it.
# wasm-opt then rewrites the linked module for size (about a sixth smaller than what
# wasm-ld writes), with no feature beyond the 64-bit memory clang's output already uses;
# the exports and what they do stay as they are.
set(REGULATORY_WASM_LINKED ${REGULATORY_WEB_OBJECT_DIR}/devpath-linked.wasm)
add_custom_command(
  OUTPUT ${REGULATORY_WASM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${REGULATORY_WEB_SITE}
  COMMAND ${REGULATORY_WEB_WASM_LD} -mwasm64 --no-entry --strip-all -z stack-size=1048576
          -o ${REGULATORY_WASM_LINKED} ${REGULATORY_WEB_OBJECTS}
  COMMAND ${REGULATORY_WEB_WASM_OPT} --enable-memory64 -Oz
          ${REGULATORY_WASM_LINKED} -o ${REGULATORY_WASM}
  DEPENDS ${REGULATORY_WEB_OBJECTS}
  COMMENT "Linking devpath.wasm"
  VERBATIM)

set(REGULATORY_WEB_PAGE_FILES index.html style.css convert.js page.js)
set(REGULATORY_WEB_SITE_FILES ${REGULATORY_WASM} ${REGULATORY_WEB_SITE}/devpath-wasm.js)
foreach(PageFile IN LISTS REGULATORY_WEB_PAGE_FILES)
  add_custom_command(
    OUTPUT ${REGULATORY_WEB_SITE}/${PageFile}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${PageFile} ${REGULATORY_WEB_SITE}/${PageFile}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${PageFile}
    COMMENT "Copying ${PageFile} into the site"
    VERBATIM)
  list(APPEND REGULATORY_WEB_SITE_FILES ${REGULATORY_WEB_SITE}/${PageFile})
endforeach()

add_custom_command(
  OUTPUT ${REGULATORY_WEB_SITE}/devpath-wasm.js
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/embed_module.py
          ${REGULATORY_WASM} ${REGULATORY_WEB_SITE}/devpath-wasm.js
  DEPENDS ${REGULATORY_WASM} ${PROJECT_SOURCE_DIR}/web/embed_module.py
  COMMENT "Writing devpath-wasm.js"
  VERBATIM)

add_custom_target(devpath_web ALL DEPENDS ${REGULATORY_WEB_SITE_FILES})
set_property(GLOBAL PROPERTY REGULATORY_WEB_SITE_PATH ${REGULATORY_WEB_SITE})

# The page in headless Chromium against devpath and the node vectors; it writes its
# screenshot into web_test/.
if(REGULATORY_BUILD_TESTS)
  add_test(NAME web_page_in_chromium
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/browser/page_test.py
            --site ${REGULATORY_WEB_SITE} --devpath $<TARGET_FILE:devpath>
            --vectors ${PROJECT_SOURCE_DIR}/tests/vectors --out ${CMAKE_BINARY_DIR}/web_test)
  set_tests_properties(web_page_in_chromium PROPERTIES TIMEOUT 600 LABELS browser)
endif()
