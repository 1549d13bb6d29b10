#!/bin/sh
# The plug-in exports exactly its two entry names and, unless built with sanitizers,
# needs nothing at run time beyond libc, libm and the loader (named by the caller: each
# architecture has its own).
set -eu
lib=$1
check_needed=$2
loader=${3:-ld-linux-x86-64.so.2}
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
  echo "exports: $exports"
  exit 1
fi
a=$(nm -D --defined-only "$lib" | awk '$3=="VSTPluginMain"{print $1}')
b=$(nm -D --defined-only "$lib" | awk '$3=="main"{print $1}')
[ "$a" = "$b" ] || { echo "main is not VSTPluginMain"; exit 1; }
if [ "$check_needed" = 1 ]; then
  needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  for n in $needed; do
    case $n in
      "$loader" | libc.so.6 | libm.so.6) ;;
      *)
        echo "needed: $needed"
        exit 1
        ;;
    esac
  done
fi
echo "exports: $exports"
