#!/bin/sh
# One render by the Windows build under wine and the same by the native Linux build,
# compared byte for byte: the same host program, input and changes on both systems.
# usage: cross_os_case.sh NATIVE_TREE WINE_RUN HOST PLUGIN WORK PATH FORMAT
#                         HZ SECONDS BLOCK INPUT [render host options]
# PLUGIN: the Windows build of FORMAT (vst2, vst3, clap); the native tree's is beside it.
# PATH: avx2, as this CPU runs it; baseline, both sides on an emulated CPU without AVX2
# (qemu-x86_64 -cpu Nehalem), where an AVX2 instruction would end the run.
set -eu
native=$1 wine_run=$2 host=$3 windows_plugin=$4 work=$5 path=$6 format=$7
shift 7
case "$format" in
vst2) native_plugin=$native/Zelvorn.so ;;
vst3) native_plugin=$native/Zelvorn.vst3 ;;
clap) native_plugin=$native/Zelvorn.clap ;;
*) echo "unknown format $format" >&2; exit 1 ;;
esac
for f in "$native/zelvorn_render_host" "$native_plugin"; do
  if [ ! -e "$f" ]; then
    echo "missing $f: build the native tree first (cmake --preset release &&" \
      "cmake --build --preset release)" >&2
    exit 1
  fi
done
mkdir -p "$work"
if [ "$path" = baseline ]; then
  if ! command -v qemu-x86_64 >/dev/null; then
    echo "qemu-x86_64 is not installed (Debian: qemu-user); not run"
    exit 77
  fi
  if [ "$4" = tiny ]; then
    # qemu flushes a product that rounds up to the smallest normal, which x86 CPUs keep
    # (they detect tininess after rounding): its renders would equal only each other.
    echo "qemu-x86_64 flushes what x86 CPUs round up to the smallest normal; not run"
    exit 77
  fi
  ulimit -c 0
  # wine must not re-exec itself, which would leave the emulator.
  WINELOADERNOEXEC=1 "$wine_run" --emulate qemu-x86_64 -cpu Nehalem -- \
    "$host" "$format" "$windows_plugin" "$work/windows.raw" "$@"
  qemu-x86_64 -cpu Nehalem "$native/zelvorn_render_host" "$format" "$native_plugin" \
    "$work/linux.raw" "$@"
else
  "$wine_run" "$host" "$format" "$windows_plugin" "$work/windows.raw" "$@"
  "$native/zelvorn_render_host" "$format" "$native_plugin" "$work/linux.raw" "$@"
fi
cmp "$work/linux.raw" "$work/windows.raw"
echo "the same $(wc -c <"$work/linux.raw") bytes"
