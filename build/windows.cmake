# What the Windows build does its own way: plug-in DLLs exporting through a .def file,
# the C++ runtime inside each, a version resource, and where the packages put them.

# The folders below the package root, as the installer lays them out: VST3 and CLAP are
# below %CommonProgramFiles%, the VST 2 folder is the user's choice.
set(ZELVORN_VST_INSTALL_DIR VSTPlugins CACHE STRING
    "Directory, below the install prefix, that receives Zelvorn.dll")
set(ZELVORN_VST3_INSTALL_DIR VST3 CACHE STRING
    "Directory, below the install prefix, that receives Zelvorn.vst3")
set(ZELVORN_CLAP_INSTALL_DIR CLAP CACHE STRING
    "Directory, below the install prefix, that receives Zelvorn.clap")

# Every program, plug-in or test, carries libgcc, libstdc++ and winpthreads inside, so
# neither a host nor wine needs a MinGW DLL.
add_link_options(-static -static-libgcc -static-libstdc++)

# Year and holder of the licence, shown in each binary's properties.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE zelvorn_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" ZELVORN_RC_VENDOR "${zelvorn_copyright}")
set(ZELVORN_RC_COPYRIGHT "${zelvorn_copyright}")

# Called by zelvorn_plugin_binary for each plug-in binary.
function(zelvorn_windows_binary target export_list)
  get_filename_component(dir ${export_list} DIRECTORY)
  get_filename_component(stem ${export_list} NAME_WE)
  set(def ${dir}/${stem}.def)
  if(NOT EXISTS ${def})
    message(FATAL_ERROR "${target}: no ${def} beside ${export_list} to name its exports")
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${def}
    ZELVORN_EXPORT_LIST ${def})

  # The resource takes the file name the target has once its folder has set it.
  set(ZELVORN_RC_NAME "$<TARGET_FILE_NAME:${target}>")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/build/zuvVersion.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${def} ${rc} ${PROJECT_SOURCE_DIR}/build/zuvWindowsRuntime.cpp)

  # No link time stamp, so the same commit builds the same bytes.
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  if(NOT ZELVORN_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

if(ZELVORN_TESTS)
  # GoogleTest built for Windows from Debian's sources; every find_package(GTest) of the
  # tests then finds it.
  include(FetchContent)
  set(ZELVORN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
  FetchContent_Declare(GTest SOURCE_DIR ${ZELVORN_GTEST_SOURCE} OVERRIDE_FIND_PACKAGE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  FetchContent_MakeAvailable(GTest)
  # The test programs list their tests when ctest runs, under wine, not while building.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
