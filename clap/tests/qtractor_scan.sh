#!/bin/sh
# Qtractor's plug-in scanner lists the file as one plug-in with two audio channels each
# way, no MIDI, three input parameters and a state of its own (EXT).
# Usage: qtractor_scan.sh SCANNER PLUGIN (an empty SCANNER: skipped)
set -u
scanner=$1
plugin=$2
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "SKIPPED: no Qtractor scanner for this build (Debian's qtractor, a native build" \
    "without sanitizers)"
  exit 77
fi
# It needs no display; its Qt needs a platform plug-in it can start.
out=$(printf 'CLAP:%s\n' "$plugin" | QT_QPA_PLATFORM=offscreen timeout 30 "$scanner" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || { echo "scanner exit status $rc"; exit 1; }
lines=$(printf '%s\n' "$out" | grep -c '^CLAP|')
[ "$lines" -eq 1 ] || { echo "$lines CLAP lines, not 1"; exit 1; }
line=$(printf '%s\n' "$out" | grep '^CLAP|')
expected="CLAP|Zelvorn|2:2|0:0|3:0|"
case "$line" in
"$expected"*) ;;
*)
  echo "not $expected..."
  exit 1
  ;;
esac
flags=$(printf '%s\n' "$line" | cut -d'|' -f6)
path=$(printf '%s\n' "$line" | cut -d'|' -f7)
index=$(printf '%s\n' "$line" | cut -d'|' -f8)
case ",$flags," in
*,EXT,*) ;;
*)
  echo "flags $flags lack EXT (state)"
  exit 1
  ;;
esac
[ "$path" = "$plugin" ] || { echo "path $path"; exit 1; }
[ "$index" = 0 ] || { echo "index $index"; exit 1; }
echo "listed: $line"
