#!/bin/sh
# Writes zelvorn-render's man page from its own --help, so the page says what the program
# says: usage lines become the synopsis, a line "heading:" a section, an option table's
# rows tagged paragraphs, indented lines (the examples) literal lines.
# usage: packaging-manpage.sh VERSION OUT.1.gz COMMAND...   (COMMAND: the program, with
#        any emulator before it)
set -eu
version=$1
out=$2
shift 2
help=$("$@" --help)
[ -n "$help" ] || { echo "packaging-manpage: $* --help printed nothing" >&2; exit 1; }
# The option table's descriptions start in the column of its continuation lines; an
# option whose argument runs up to that column still splits there.
column=$(printf '%s\n' "$help" | awk 'match($0, /^          +[^ ]/) { print RLENGTH; exit }')
[ -n "$column" ] || { echo "packaging-manpage: no option table in the help" >&2; exit 1; }
printf '%s\n' "$help" | awk -v version="$version" -v column="$column" '
  function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
  }
  function line(s) {
    s = esc(s)
    if (s ~ /^[.\047]/) s = "\\&" s
    print s
  }
  function literal(on) {
    if (on && !nf) { print ".nf"; nf = 1 }
    if (!on && nf) { print ".fi"; nf = 0 }
  }
  BEGIN {
    print ".TH ZELVORN\\-RENDER 1 \"\" \"Zelvorn " version "\" \"User Commands\""
    part = "usage"
  }
  part == "usage" && /^[Uu]sage: / { sub(/^[Uu]sage: +/, ""); usage[++nusage] = $0; next }
  part == "usage" && /^ +zelvorn-render/ { sub(/^ +/, ""); usage[++nusage] = $0; next }
  part == "usage" && /^$/ { next }
  part == "usage" {
    # The first sentence up to its first comma or colon names what the program does.
    summary = $0
    sub(/[,:].*/, "", summary)
    print ".SH NAME"
    line("zelvorn-render - " tolower(substr(summary, 1, 1)) substr(summary, 2))
    print ".SH SYNOPSIS"
    for (i = 1; i <= nusage; i++) { line(usage[i]); if (i < nusage) print ".br" }
    print ".SH DESCRIPTION"
    part = "text"
  }
  /^$/ { literal(0); para = 1; next }
  # A heading alone on its line ("Exit status:"), or in lower case leading a paragraph
  # ("exit status: 0 done, ..."); a sentence that only starts like one stays text.
  para != 0 && (/^[A-Za-z][a-z ]*:$/ || /^[a-z][a-z ]*: /) {
    literal(0)
    heading = $0
    sub(/:.*/, "", heading)
    print ".SH " toupper(heading)
    options = (tolower(heading) == "options")
    sub(/^[^:]*: */, "")
    para = 0
    if ($0 == "") next
  }
  options && /^  +-/ {
    tag = substr($0, 1, column - 1)
    text = substr($0, column)
    sub(/^ +/, "", tag); sub(/ +$/, "", tag)
    print ".TP"
    line(tag)
    line(text)
    para = 0
    next
  }
  options && /^          +[^ ]/ { sub(/^ +/, ""); line($0); next }
  /^  [^ ]/ { literal(1); sub(/^  /, ""); line($0); para = 0; next }
  {
    literal(0)
    if (para) print ".PP"
    line($0)
    para = 0
  }
  END { literal(0) }
' | gzip -9n >"$out.tmp"
mv -f "$out.tmp" "$out"
