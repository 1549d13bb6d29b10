#!/bin/sh
# The plug-in exports exactly its two entry names and, unless built with sanitizers,
# needs nothing at run time beyond libc, libm and the loader.
set -eu
lib=$1
check_needed=$2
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
  if [ "$needed" != "ld-linux-x86-64.so.2 libc.so.6 libm.so.6 " ]; then
    echo "needed: $needed"
    exit 1
  fi
fi
echo "exports: $exports"
