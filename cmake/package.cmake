# What `cmake --install` puts where, and the Debian package cpack makes of it:
#   bin/                                  regpublish, devpath, runfirmware
#   share/regulatory-driver/              regulatory.efi, and the two helper images
#                                         runfirmware boots beside it (--images)
#   share/regulatory-driver/site/         the device path page
#   share/man/man1/                       the tools' manual pages
#   share/bash-completion/completions/    their bash completions
#   share/doc/regulatory-driver/          README.md, CHANGELOG.md, LICENSE
include(GNUInstallDirs)

set(REGULATORY_PACKAGE regulatory-driver)
set(REGULATORY_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${REGULATORY_PACKAGE})

if(REGULATORY_BUILD_TOOLS)
  install(TARGETS regpublish devpath runfirmware RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${REGULATORY_SHARE_DIR}/man ${REGULATORY_SHARE_DIR}/bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR})
endif()
if(REGULATORY_BUILD_IMAGE)
  install(FILES ${CMAKE_BINARY_DIR}/regulatory.efi DESTINATION ${REGULATORY_DATA_DIR})
  if(REGULATORY_BUILD_TOOLS)
    install(FILES ${CMAKE_BINARY_DIR}/lock_provider.efi ${CMAKE_BINARY_DIR}/probe.efi
            DESTINATION ${REGULATORY_DATA_DIR})
  endif()
endif()
if(REGULATORY_BUILD_WEB)
  install(DIRECTORY ${REGULATORY_WEB_SITE}/ DESTINATION ${REGULATORY_DATA_DIR}/site)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${REGULATORY_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${REGULATORY_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the project's authors")
set(CPACK_PACKAGE_CONTACT "the project's authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "UEFI wireless regulatory driver (regulatory.efi) and its host tools")
set(CPACK_PACKAGE_DESCRIPTION
    "regulatory.efi, a UEFI boot-service driver that publishes the platform's wireless regulatory settings as eleven variables, with regpublish (runs it against a simulated firmware, decodes and checks published variables), devpath (device paths to text and back) and runfirmware (boots it on U-Boot under QEMU), their manual pages and bash completions, and the device path page.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# runfirmware boots U-Boot under QEMU on a disk image made with mtools; the rest runs without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-system-x86, u-boot-qemu, mtools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
