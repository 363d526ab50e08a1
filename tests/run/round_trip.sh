#!/usr/bin/env bash
# One program under `quelvix run`, recorded on simulated devices and
# replayed, as an application's CI job would run it:
#   round_trip.sh [--output REGEX] WORK DEVICES NAMES TOOL CHECKER -- PROGRAM [ARGS...]
#     --output REGEX  what the recording run's standard output must match
#     WORK     a folder of the case's own (made afresh)
#     DEVICES  the simulated devices of the recording run
#     NAMES    a regular expression the run folder's recordings must match,
#              their file names in order, separated by spaces
#              ('^0001-parent\.qvrec 0002-station\.qvrec$')
#     TOOL     the quelvix tool; a quelvix.exe runs under Wine, in the
#              prefix WINEPREFIX, and then every argument that is a file
#              or folder of this system is given as Wine's name for it
#     CHECKER  quelvix-check-recording (a .exe under Wine too)
# Checks, in turn: the recording run exits 0, prints what REGEX asks and
# leaves the recordings NAMES; each passes the checker; the replay exits 0
# with the same standard output; a copy of the recordings with one byte of
# a write changed replays with exit code 7 and a message that names that
# recording's file and line, and counts fewer requests matched than it
# holds. Ends with "round trip: ok".
set -uo pipefail
output=
if [ "${1:-}" = --output ]; then
  output=${2:?--output REGEX}
  shift 2
fi
work=${1:?work folder} devices=${2:?devices} names=${3:?recording names} tool=${4:?tool} checker=${5:?checker}
shift 5
[ "${1:-}" = -- ] || { echo "round_trip.sh: -- PROGRAM [ARGS...] expected" >&2; exit 2; }
shift
[ $# -gt 0 ] || { echo "round_trip.sh: no program" >&2; exit 2; }

fail() { echo "round_trip.sh: $*" >&2; exit 1; }
show() { for f in "$@"; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done; }

wine=no
case $tool in *.exe) wine=yes ;; esac
# A path as the program sees it: under Wine, Wine's name for it (Z:\...).
native() {
  if [ $wine = yes ] && [[ $1 == /* ]]; then winepath -w "$1" 2>/dev/null; else printf '%s\n' "$1"; fi
}
# Runs a program of the tool's system: OUT ERR PROGRAM [ARGS...]; its exit code.
run() {
  local out=$1 err=$2
  shift 2
  if [ $wine = yes ]; then
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine "$@" >"$out" 2>"$err" </dev/null
    local rc=$?
    wineserver -k >/dev/null 2>&1
    return $rc
  fi
  "$@" >"$out" 2>"$err" </dev/null
}

program=()
for word in "$@"; do
  if [ -e "$word" ]; then program+=("$(native "$word")"); else program+=("$word"); fi
done

rm -rf "$work"
mkdir -p "$work"
recorded=$work/recorded changed=$work/changed

# The recording run: the program on DEVICES simulated devices, recorded.
run "$work/record.out" "$work/record.err" "$tool" run --simulate "$devices" --record "$(native "$recorded")" -- "${program[@]}"
rc=$?
[ $rc -eq 0 ] || { show "$work/record.out" "$work/record.err"; fail "the recording run exited with $rc"; }
[ -z "$output" ] || grep -Eq "$output" "$work/record.out" ||
  { show "$work/record.out"; fail "the recording run's output does not match '$output'"; }
found=$(cd "$recorded" && ls -- *.qvrec 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')
[[ $found =~ $names ]] || { show "$work/record.err"; ls -l "$recorded"; fail "the run folder holds '$found', not '$names'"; }
for file in "$recorded"/*.qvrec; do
  run "$work/check.out" "$work/check.err" "$checker" "$(native "$file")" ||
    { show "$work/check.out" "$work/check.err"; fail "quelvix-check-recording refuses $file"; }
done
# The copy to change, before a replay leaves its files in the folder.
mkdir -p "$changed"
cp "$recorded"/*.qvrec "$changed"/

# The replay: the same output, exit code 0.
run "$work/replay.out" "$work/replay.err" "$tool" run --replay "$(native "$recorded")" -- "${program[@]}"
rc=$?
[ $rc -eq 0 ] || { show "$work/replay.out" "$work/replay.err"; fail "the replay exited with $rc"; }
cmp -s "$work/record.out" "$work/replay.out" ||
  { diff "$work/record.out" "$work/replay.out"; fail "the replay's output differs from the recording run's"; }

# One byte of the first recorded write changed: exit code 7, the line named.
where=$(/usr/bin/python3 "$(dirname "$0")/change_write.py" "$changed") || fail "no recording of $changed holds a write"
run "$work/changed.out" "$work/changed.err" "$tool" run --replay "$(native "$changed")" -- "${program[@]}"
rc=$?
[ $rc -eq 7 ] || { show "$work/changed.out" "$work/changed.err"; fail "the replay of $where changed exited with $rc, not 7"; }
grep -qF "$where: " "$work/changed.out" "$work/changed.err" ||
  { show "$work/changed.out" "$work/changed.err"; fail "the replay of the changed recording does not name $where"; }
# The verdict's line of that recording counts the changed write out.
verdict=$(grep -hF "$where: " "$work/changed.out" "$work/changed.err" | head -n 1)
[[ $verdict =~ ([0-9]+)\ of\ ([0-9]+)\ requests\ matched ]] && [ "${BASH_REMATCH[1]}" -lt "${BASH_REMATCH[2]}" ] ||
  fail "the verdict on the changed recording does not count the difference out: $verdict"
echo "recordings: $found"
echo "changed $where: exit code 7, named"
echo "round trip: ok"
