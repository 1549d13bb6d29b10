#!/usr/bin/env bash
# The Windows installer under wine, as a user runs it silently: installs every file of
# the zip where it belongs, bit for bit, and the uninstall entry; the uninstaller named
# there removes all of it, leaving the folders and the registry as they were. Twice:
# into the default VST 2 folder and into one chosen with /D.
# usage: installer_test.sh PACKAGE_DIR   (out/plugins-windows, made by scripts/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
run=$root/build/wine-run
export WINEPREFIX="${WINEPREFIX:-$root/out/wine}"
# The uninstaller runs a copy of itself and returns at once: wait for every program.
settle() { /usr/lib/wine/wineserver -w; }
dir=$1
setup=$(ls "$dir"/zelvorn-*-windows-x86_64-setup.exe)
zip=$(ls "$dir"/zelvorn-*-windows-x86_64.zip)
work=$dir/installer-test
rm -rf "$work"
mkdir -p "$work"
unzip -q "$zip" -d "$work/zip"
ref=$(echo "$work"/zip/zelvorn-*)
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvorn'
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
unix() { "$run" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_var() { "$run" cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
programs=$(unix "$(windows_var ProgramFiles)")
common=$(unix "$(windows_var CommonProgramFiles)")
drive_c=$(unix 'C:\')
snapshot() { (cd "$drive_c" && find . -path ./users -prune -o -path ./windows -prune -o -print | sort); }
same() {
  if cmp -s "$1" "$2"; then echo "  $2"; else fail "$2 is not $1"; fi
}

# One install into VST2_FOLDER (Windows path; empty: the default), checked, uninstalled.
round() {
  local vst2_windows=$1 expected_windows=$2
  snapshot >"$work/before"
  if [ -n "$vst2_windows" ]; then
    # As typed at a prompt: NSIS reads /D= unquoted, spaces and all, at the line's end.
    "$run" cmd /c "$("$run" winepath -w "$setup" 2>/dev/null | tr -d '\r') /S /D=$vst2_windows"
  else
    "$run" "$setup" /S
  fi
  settle
  local vst2
  vst2=$(unix "$expected_windows")
  echo "installed:"
  same "$ref/VSTPlugins/Zelvorn.dll" "$vst2/Zelvorn.dll"
  same "$ref/VST3/Zelvorn.vst3/Contents/x86_64-win/Zelvorn.vst3" \
    "$common/VST3/Zelvorn.vst3/Contents/x86_64-win/Zelvorn.vst3"
  same "$ref/CLAP/Zelvorn.clap" "$common/CLAP/Zelvorn.clap"
  same "$ref/README.md" "$programs/Zelvorn/README.md"
  same "$ref/LICENSE" "$programs/Zelvorn/LICENSE"
  # Nothing beyond those and the uninstaller.
  local want got
  want=$(cd "$ref" && find . -type f | wc -l)
  got=$(snapshot | comm -13 "$work/before" - | grep -v '/Zelvorn/Uninstall.exe$' |
    (cd "$drive_c" && while read -r p; do if [ -f "$p" ]; then echo "$p"; fi; done) | wc -l)
  [ "$got" = "$want" ] || fail "$got files installed besides the uninstaller, the zip has $want"
  local entry
  entry=$("$run" reg query "$key" 2>/dev/null | tr -d '\r') || fail "no uninstall entry $key"
  printf '%s\n' "$entry" | sed -n 's/^ *\(DisplayName\|DisplayVersion\|Publisher\|QuietUninstallString\|Vst2Folder\) .*/  &/p'
  printf '%s\n' "$entry" | grep -q "Vst2Folder *REG_SZ *${expected_windows//\\/\\\\}\$" ||
    fail "the entry does not name $expected_windows"
  # As Windows runs it: the entry's quiet command line.
  local quiet
  quiet=$(printf '%s\n' "$entry" | sed -n 's/^ *QuietUninstallString *REG_SZ *"\(.*\)" \/S$/\1/p')
  [ -n "$quiet" ] || fail "no QuietUninstallString"
  "$run" "$quiet" /S
  settle
  if "$run" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is left"; fi
  local left
  left=$(snapshot | diff "$work/before" - || true)
  if [ -n "$left" ]; then fail "the uninstall left a difference: $left"; else echo "uninstalled: nothing left"; fi
}

echo "== default VST 2 folder"
round "" "$(windows_var ProgramFiles)\\VSTPlugins"
echo "== VST 2 folder chosen with /D"
round 'C:\My VST Plugins' 'C:\My VST Plugins'
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "installer: installs and uninstalls cleanly"
