#!/bin/sh
# The packaged man page says what zelvorn-render --help says: its sections, and a tagged
# paragraph for every option the help lists.
# usage: check_manpage.sh PAGE.1.gz COMMAND...   (COMMAND: the program, with any emulator)
set -eu
page=$1
shift
man=$(zcat "$page")
help=$("$@" --help)
fail=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
  printf '%s\n' "$man" | grep -qx ".SH $section" || { echo "no section $section in $page"; fail=1; }
done
# Each option row of the help ("  -p, --plugin ..." or "      --bits ...") by its long name.
for option in $(printf '%s\n' "$help" | sed -n 's/^ \{2,6\}\(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p'); do
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  printf '%s\n' "$man" | grep -A1 -x '\.TP' | grep -q -- "$escaped" ||
    { echo "option $option of --help has no tagged paragraph in $page"; fail=1; }
done
exit $fail
