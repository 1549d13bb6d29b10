#!/bin/sh
# A plug-in binary exports exactly the names of its export list (a VST 2 main is its
# VSTPluginMain) and, unless built with sanitizers, needs nothing at run time beyond libc,
# libm and the loader, at no glibc version newer than 2.17.
# Usage: check_library.sh LIBRARY EXPORT_LIST CHECK_NEEDED
set -eu
lib=$1
map=$2
check_needed=$3
expected=$(sed -n '/global:/,/local:/p' "$map" | sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  sort | tr '\n' ' ')
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
  echo "exports: $exports, export list: $expected"
  exit 1
fi
case " $exports" in
*" main "*)
  a=$(nm -D --defined-only "$lib" | awk '$3=="VSTPluginMain"{print $1}')
  b=$(nm -D --defined-only "$lib" | awk '$3=="main"{print $1}')
  [ "$a" = "$b" ] || { echo "main is not VSTPluginMain"; exit 1; }
  ;;
esac
echo "exports: $exports"
if [ "$check_needed" = 1 ]; then
  needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  case "$needed" in
  "ld-linux-x86-64.so.2 libc.so.6 libm.so.6 " | "ld-linux-aarch64.so.1 libc.so.6 libm.so.6 ") ;;
  *)
    echo "needed: $needed"
    exit 1
    ;;
  esac
  versions=$(readelf -V "$lib" | sed -n '/Version needs/,$s/.*Name: \([^ ]*\).*/\1/p' | sort -uV |
    tr '\n' ' ')
  echo "needed: $needed versions: $versions"
  for v in $versions; do
    case "$v" in
    GLIBC_*) ;;
    *)
      echo "$v is not a C library version"
      exit 1
      ;;
    esac
    newest=$(printf '%s\n%s\n' "${v#GLIBC_}" 2.17 | sort -V | tail -n 1)
    if [ "$newest" != 2.17 ]; then
      echo "$v is newer than GLIBC_2.17"
      exit 1
    fi
  done
fi
