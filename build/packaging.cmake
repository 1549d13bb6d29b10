# Release packages, made by scripts/package: a .deb per format that installs into the
# folders hosts search system-wide, zelvorn-render's .deb, and an archive laid out for the
# user's home folders.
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

# zelvorn-render for those who install the packages, with a man page made from its own
# --help at build time (the emulator runs a cross build's) and a completion that reads the
# options from --help too.
install(TARGETS zelvorn-render RUNTIME DESTINATION bin COMPONENT render)
set(zelvorn_man ${PROJECT_BINARY_DIR}/package/zelvorn-render.1.gz)
add_custom_command(OUTPUT ${zelvorn_man}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/packaging-manpage.sh ${PROJECT_VERSION} ${zelvorn_man}
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelvorn-render>
  DEPENDS zelvorn-render ${CMAKE_CURRENT_LIST_DIR}/packaging-manpage.sh
  COMMENT "Writing zelvorn-render's man page from its --help" VERBATIM)
add_custom_target(zelvorn-render-man ALL DEPENDS ${zelvorn_man})
install(FILES ${zelvorn_man} DESTINATION share/man/man1 COMPONENT render)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zelvorn-render.bash-completion
  DESTINATION share/bash-completion/completions RENAME zelvorn-render COMPONENT render)

# One Debian package per install component, as Debian packages plug-in suites, and
# zelvorn depending on every format; the archive holds them all. Component, package, the
# format it holds:
set(zelvorn_packages
  "vst2|zelvorn-vst|VST 2.4"
  "vst3|zelvorn-vst3|VST 3"
  "lv2|zelvorn-lv2|LV2"
  "clap|zelvorn-clap|CLAP"
  "render|zelvorn-render|"
  "doc|zelvorn|")
set(zelvorn_doc share/doc/zelvorn)
install(FILES README.md LICENSE DESTINATION ${zelvorn_doc} COMPONENT doc)

set(zelvorn_description "Zelvorn generates an endless glissando: eight sine partials an octave apart
whose pitch rises or falls for ever, folded back by an octave each time the
sweep has covered one, so the ear hears no jump. It outputs the tone alone,
ring-modulates the input with it, or mixes it with the input.
")
set(zelvorn_components)
set(zelvorn_formats)
get_cmake_property(zelvorn_install_components COMPONENTS)
foreach(entry ${zelvorn_packages})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  list(GET entry 2 format)
  if(NOT component STREQUAL doc AND NOT component IN_LIST zelvorn_install_components)
    continue()
  endif()
  string(TOUPPER ${component} var)
  list(APPEND zelvorn_components ${component})
  set(CPACK_DEBIAN_${var}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${var}_FILE_NAME DEB-DEFAULT)
  install(FILES ${PROJECT_BINARY_DIR}/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
  if(component STREQUAL render)
    set(summary "offline renderer for VST 2.4 plug-ins")
    set(body "zelvorn-render renders a VST 2.4 plug-in (Zelvorn or any other) offline into
a WAV file, block by block as a DAW plays it, with timed parameter changes.")
  elseif(component STREQUAL doc)
    set(summary "endless glissando audio plug-in, every format (metapackage)")
    set(body "${zelvorn_description}
This metapackage installs the plug-in in every format it is built in, where
Ardour, Carla, REAPER, Bitwig Studio, Qtractor and the LV2 hosts look.")
  else()
    set(summary "endless glissando audio plug-in (${format})")
    set(body "${zelvorn_description}
This package installs the ${format} plug-in where hosts look for one
system-wide.")
    list(APPEND zelvorn_formats "${package} (= ${PROJECT_VERSION})")
    # The files were the single zelvorn package's until the formats were split.
    set(CPACK_DEBIAN_${var}_PACKAGE_REPLACES "zelvorn (<< ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_${var}_PACKAGE_BREAKS "zelvorn (<< ${PROJECT_VERSION})")
    # A plug-in is no library a program links, but CPack adds ldconfig calls for any .so
    # below /usr/lib whose dependencies it works out; the plug-ins need the C library
    # only, at the version their link rules hold them to (tests/check_library.sh).
    set(CPACK_DEBIAN_${var}_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_${var}_PACKAGE_DEPENDS "libc6 (>= 2.17)")
  endif()
  # The first line is the summary.
  set(CPACK_DEBIAN_${var}_DESCRIPTION "${summary}\n${body}")
endforeach()
list(JOIN zelvorn_formats ", " CPACK_DEBIAN_DOC_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DOC_PACKAGE_SUGGESTS zelvorn-render)

set(CPACK_PACKAGE_NAME zelvorn)
set(CPACK_PACKAGE_VENDOR zuv)
set(CPACK_PACKAGE_CONTACT "${ZELVORN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${zelvorn_arch})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL ${zelvorn_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-layout.cmake)
set(CPACK_ZELVORN_DOC ${zelvorn_doc})

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zelvorn_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
