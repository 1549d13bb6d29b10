#!/bin/sh
# One render of the same input and settings by this build under its emulator and by the
# native x86-64 build, compared bit for bit.
# usage: cross_arch_case.sh NATIVE_TREE EMULATOR RENDER PLUGIN WORK HZ SECONDS INPUT
#                           [zelvorn-render options]
# INPUT: noise; odd, noise with infinities and NaNs; tiny, values whose products with the
# tone of the same settings (rendered natively first) round up to the smallest normal.
set -eu
native=$1 emulator=$2 render=$3 plugin=$4 work=$5 hz=$6 seconds=$7 kind=$8
shift 8
tool=$native/zelvorn_lv2_compare
for f in "$native/zelvorn-render" "$native/Zelvorn.so" "$tool"; do
  if [ ! -f "$f" ]; then
    echo "missing $f: build the native tree first (cmake --preset release &&" \
      "cmake --build --preset release)" >&2
    exit 1
  fi
done
mkdir -p "$work"
case $kind in
  noise) "$tool" input "$work/in.wav" "$hz" $((hz * seconds)) 7 ;;
  odd) "$tool" input "$work/in.wav" "$hz" $((hz * seconds)) 7 odd ;;
  tiny)
    "$native/zelvorn-render" --plugin "$native/Zelvorn.so" -r "$hz" -d "$seconds" "$@" \
      --set Mode=0 "$work/tone.wav"
    "$tool" tiny "$work/tone.wav" "$work/in.wav"
    ;;
  *)
    echo "unknown input $kind" >&2
    exit 2
    ;;
esac
"$native/zelvorn-render" --plugin "$native/Zelvorn.so" --input "$work/in.wav" -d "$seconds" \
  "$@" "$work/native.wav"
"$emulator" "$render" --plugin "$plugin" --input "$work/in.wav" -d "$seconds" "$@" \
  "$work/emulated.wav"
"$tool" same "$work/native.wav" "$work/emulated.wav" "$work/in.wav"
