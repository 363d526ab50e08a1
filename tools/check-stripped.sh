#!/usr/bin/env bash
# Checks that shipped Windows binaries are stripped, with their debug
# information beside them: each DLL or program has no .debug_* section and
# a .gnu_debuglink naming <file>.debug, which exists and holds the
# debug information; each import library (.a, .lib) has no .debug_* section.
#   check-stripped.sh FILE...
set -euo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
fail() { echo "check-stripped: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "usage: check-stripped.sh FILE..."

for file in "$@"; do
  [ -f "$file" ] || fail "$file does not exist"
  sections=$("$objdump" -h "$file")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$file carries debug sections"
  case $file in
    *.a|*.lib) echo "$file: no debug sections"; continue ;;
  esac
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$file names no debug file (.gnu_debuglink)"
  name=$(basename "$file").debug
  "$objdump" -s -j .gnu_debuglink "$file" | grep -qF "${name:0:12}" || fail "$file does not name $name"
  [ -f "$file.debug" ] || fail "$file.debug, which $file names, is missing"
  "$objdump" -h "$file.debug" | grep -q ' \.debug_info ' || fail "$file.debug holds no debug information"
  echo "$file: stripped, debug information in $name"
done
