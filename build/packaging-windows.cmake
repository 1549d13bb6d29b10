# Windows packages, made by scripts/package plugins-windows: a zip of the plug-ins laid
# out as the installer places them (VST3\, CLAP\, VSTPlugins\) beside README.md and
# LICENSE, and the installer, made by makensis from the same staged files.
install(FILES README.md LICENSE DESTINATION . COMPONENT doc)

set(CPACK_PACKAGE_NAME zelvorn)
set(CPACK_PACKAGE_VENDOR "${ZELVORN_RC_VENDOR}")
set(zelvorn_package zelvorn-${PROJECT_VERSION}-windows-${ZELVORN_ARCH})
set(CPACK_PACKAGE_FILE_NAME ${zelvorn_package})
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer: the stripped install tree staged as CPack stages it, then makensis.
find_program(ZELVORN_MAKENSIS makensis)
set(ZELVORN_NSIS_STAGE ${PROJECT_BINARY_DIR}/package/stage)
set(ZELVORN_NSIS_OUT ${PROJECT_BINARY_DIR}/${zelvorn_package}-setup.exe)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvorn.nsi.in ${PROJECT_BINARY_DIR}/package/zelvorn.nsi
  @ONLY)
if(ZELVORN_MAKENSIS)
  add_custom_target(zelvorn_installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZELVORN_NSIS_STAGE}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${ZELVORN_NSIS_STAGE} --strip
    COMMAND ${ZELVORN_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${PROJECT_BINARY_DIR}/package/zelvorn.nsi
    COMMENT "Making ${zelvorn_package}-setup.exe"
    VERBATIM)
endif()
