#!/usr/bin/env bash
# quelvix.exe run under Wine, one case a run:
#   run_wine.sh FOLDER CASE QUELVIX...
# QUELVIX... runs the Windows build of the tool (the loader, then
# quelvix.exe), in the Wine prefix of the environment; the program under
# the run is quelvix.exe again, whose Quelvix.dll joins by the environment
# and loads QuelvixTestkit.dll from its own folder.
#   session     a read recorded on two simulated devices and replayed: the
#               same output, every request matched, exit code 0
#   differs     the replay of a read of another length: exit code 7, the
#               recording's file and line named
#   exit-code   the program's own exit code (4: no device has the id)
set -euo pipefail
folder=$1
case=$2
shift 2
quelvix=("$@")
tool=${quelvix[${#quelvix[@]}-1]}
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

fail() {
    echo "run_wine.sh $case: $*" >&2
    exit 1
}

expect() {
    local want=$1 name=$2
    shift 2
    local got=0
    "${quelvix[@]}" "$@" >"$name.out" 2>"$name.err" || got=$?
    tr -d '\r' <"$name.out" >"$name.txt"
    [ "$got" = "$want" ] || fail "run $* exited with $got, not $want: $(cat "$name.err")"
}

has() {
    tr -d '\r' <"$1" | grep -Eq -- "$2" || fail "$1 does not match '$2': $(cat "$1")"
}

case $case in
session)
    expect 0 recorded run --simulate 2 --record rec -- "$tool" read 1 1 64
    [ -f rec/0001-quelvix.qvrec ] || fail "no recording: $(ls rec)"
    has recorded.txt "ated device 1"
    expect 0 replayed run --replay rec -- "$tool" read 1 1 64
    cmp recorded.txt replayed.txt || fail "the replay's output differs"
    has replayed.err "^quelvix run: 0001-quelvix.qvrec: ([0-9]+) of \\1 requests matched$"
    has replayed.err "^quelvix run: replayed as recorded$"
    ;;
differs)
    expect 0 recorded run --simulate 2 --record rec -- "$tool" read 1 1 64
    expect 7 replayed run --replay rec -- "$tool" read 1 1 32
    has replayed.err "the first difference: [^ ]*0001-quelvix.qvrec:[0-9]+: recorded a read of 64 bytes"
    has replayed.err "^quelvix run: the replay differs from the recordings \\(exit code 7\\)$"
    ;;
exit-code)
    expect 4 unknown run --simulate 1 -- "$tool" read 5 1 16
    has unknown.err "no device has the id 5"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "run_wine.sh $case: ok"
