# Debian's cross compiler for 64-bit ARM, with the arm64 multiarch libraries for the
# tests. Programs the build makes run under qemu-aarch64, so the suite runs on x86-64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)

# The loader and the libraries live in the multiarch paths of the root itself, so qemu
# needs no prefix, and no binfmt entry is needed: the emulator is named wherever a test
# starts a program of the build.
find_program(ZELVORN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
