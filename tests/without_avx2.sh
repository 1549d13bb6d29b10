#!/usr/bin/env bash
# Runs a test program on an emulated CPU without AVX2 (Nehalem), where the plug-in must
# pick its baseline path: an AVX2 instruction there ends the program with SIGILL.
# Exits 77 (skipped) where Debian's qemu-user is not installed.
set -euo pipefail
if ! command -v qemu-x86_64 >/dev/null; then
  echo "qemu-x86_64 is not installed (Debian: qemu-user); not run"
  exit 77
fi
ulimit -c 0  # qemu's own core files would land in the build tree
export ZELVORN_CPU_WITHOUT_AVX2=1 ZELVORN_EMULATED=1
exec qemu-x86_64 -cpu Nehalem "$@"
