#!/bin/sh
# A Windows plug-in binary exports exactly the names of its .def file (a VST 2 main at
# VSTPluginMain's address) and imports only KERNEL32.dll and msvcrt.dll, which every
# Windows release has: no MinGW runtime DLL, no redistributable.
# Usage: check_dll.sh OBJDUMP DLL DEF
set -eu
objdump=$1 dll=$2 def=$3
expected=$(sed -n '/^EXPORTS/,${/^EXPORTS/d;s/^ *\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p;}' "$def" |
  sort | tr '\n' ' ')
table=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' |
  sort | tr '\n' ' ')
imports=$(printf '%s\n' "$table" | sed -n 's/^.*DLL Name: //p' | sort | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"
[ "$exports" = "$expected" ] || { echo "the .def file names: $expected"; exit 1; }
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || { echo "imports more than KERNEL32.dll and msvcrt.dll"; exit 1; }
case " $exports" in
*" main "*)
  # Ordinal n's address is the Export Address Table's entry n-1, in name order here.
  rva() { printf '%s\n' "$table" | awk -v n="$1" '
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^$/ { names = 0 }
    names { i = $0; sub(/^[^[]*\[ */, "", i); sub(/\].*/, "", i); if ($NF == n) want = i }
    /^Export Address Table -- Ordinal Base/ { eat = 1; next }
    eat && /Export RVA/ { j = $0; sub(/^[^[]*\[ */, "", j); sub(/\].*/, "", j); addr[j] = $(NF - 2) }
    END { print addr[want] }'; }
  [ "$(rva main)" = "$(rva VSTPluginMain)" ] || { echo "main is not VSTPluginMain"; exit 1; }
  echo "main and VSTPluginMain at $(rva main)"
  ;;
esac
