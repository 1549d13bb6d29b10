# Release packages of the plug-ins, made by scripts/package: a .deb that installs into the
# folders hosts search system-wide, and an archive laid out for the user's home folders.
# Every plug-in goes in with one install() rule below lib/<kind> (lib/vst, lib/lv2, ...):
# the .deb keeps that under /usr, the archive lifts each lib/<kind> to <kind>/ (for ~/.<kind>).

# Package architecture from the processor the build targets, in Debian's names.
set(zelvorn_arch ${ZELVORN_ARCH})
if(zelvorn_arch STREQUAL x86_64)
  set(zelvorn_deb_arch amd64)
elseif(zelvorn_arch STREQUAL aarch64)
  set(zelvorn_deb_arch arm64)
else()
  set(zelvorn_deb_arch ${zelvorn_arch})
endif()

set(ZELVORN_PACKAGE_CONTACT "zuv <zuv@example.org>" CACHE STRING
    "Maintainer named in the .deb")

# Debian's machine-readable copyright, from the one licence text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zelvorn_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" zelvorn_copyright "${zelvorn_license}")
set(zelvorn_copyright ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n+$" "" zelvorn_license "${zelvorn_license}")
string(REGEX REPLACE "\n\n" "\n.\n" zelvorn_license "${zelvorn_license}")
string(REPLACE "\n" "\n " zelvorn_license " ${zelvorn_license}")
file(WRITE ${PROJECT_BINARY_DIR}/package/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Zelvorn

Files: *
Copyright: ${zelvorn_copyright}
License: Expat
${zelvorn_license}
")

# A native package's changelog, compressed without a name or time stamp (same bytes each
# build).
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/package/changelog
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

set(zelvorn_doc share/doc/zelvorn)
install(FILES README.md LICENSE DESTINATION ${zelvorn_doc} COMPONENT doc)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
  DESTINATION ${zelvorn_doc} COMPONENT doc)

set(CPACK_PACKAGE_NAME zelvorn)
set(CPACK_PACKAGE_VENDOR zuv)
set(CPACK_PACKAGE_CONTACT "${ZELVORN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "endless glissando audio plug-in (VST 2, VST 3, LV2)")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${zelvorn_arch})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-layout.cmake)
set(CPACK_ZELVORN_DOC ${zelvorn_doc})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zelvorn_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary line first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zelvorn generates an endless glissando: eight sine partials an octave apart
whose pitch rises or falls for ever, folded back by an octave each time the
sweep has covered one, so the ear hears no jump. It outputs the tone alone,
ring-modulates the input with it, or mixes it with the input.

This package installs the plug-ins where Ardour, Carla, REAPER, Bitwig
Studio and the LV2 hosts look for them.")

include(CPack)
