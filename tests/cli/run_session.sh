#!/usr/bin/env bash
# quelvix run end to end on Linux, with the library's side: processes of
# the tool under a shell script, recorded as one session and replayed.
#   run_session.sh FOLDER CASE QUELVIX [PARENT [CHECKER]]
# FOLDER is made afresh for the case.
#   session         a script that runs the tool five times in sequence (list,
#                   read, write, vendor read, a read of the scan), recorded on
#                   two simulated devices, then replayed: the same output,
#                   each recording taken in order, every request matched,
#                   and the script's own exit code; each recording an
#                   ordinary one, which CHECKER checks, sums up, diffs and
#                   redacts
#   one-byte        one byte of a recorded write changed: the replay exits 7
#                   and names the recording's file and line
#   fewer           a replay of the script that stops after its second run:
#                   the recordings no process took make it differ
#   at-once         two processes of the tool that start at once: each has a
#                   recording of its own, and each takes one at the replay
#   parent-child    PARENT (run_parent.c), which calls the library, starts
#                   the tool as its child and calls the library again: both
#                   processes recorded, each by its name, and replayed
set -euo pipefail
folder=$1
case=$2
quelvix=$3
parent=${4-}
checker=${5-}
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

fail() {
    echo "run_session.sh $case: $*" >&2
    exit 1
}

# expect CODE NAME COMMAND...: the exit code of COMMAND; its standard output
# in NAME.out, its standard error in NAME.err.
expect() {
    local want=$1 name=$2
    shift 2
    local got=0
    "$@" >"$name.out" 2>"$name.err" || got=$?
    [ "$got" = "$want" ] || fail "$* exited with $got, not $want: $(cat "$name.err")"
}

has() {
    grep -Eq -- "$2" "$1" || fail "$1 does not match '$2': $(cat "$1")"
}

# The station's script: the tool five times, each a process of its own
# (the first lists, the others address the devices by id), then the exit
# code given to it.
cat >station.sh <<SCRIPT
#!/bin/sh
set -e
"$quelvix" list
"$quelvix" read 0 1 64
printf 'station data\n' >data.bin
"$quelvix" write 1 2 data.bin
"$quelvix" vendor read 0
"$quelvix" read 1 3 32
[ "\${1-}" = short ] && exit 0
exit 3
SCRIPT
chmod +x station.sh

record() {
    expect 3 recorded "$quelvix" run --simulate 2 --record rec -- ./station.sh
    for n in 1 2 3 4 5; do [ -f "rec/000$n-quelvix.qvrec" ] || fail "no recording 000$n-quelvix.qvrec"; done
    [ ! -e rec/0006-quelvix.qvrec ] || fail "six recordings for five processes"
}

case $case in
session)
    record
    has recorded.out "^0	.*#sn0001#"
    if grep -q "without their interface paths" recorded.err; then fail "the tool's list saw no paths: $(cat recorded.err)"; fi
    has recorded.err "^quelvix run: 0003-quelvix.qvrec: [0-9]+ requests recorded$"
    expect 3 replayed "$quelvix" run --replay rec -- ./station.sh
    cmp recorded.out replayed.out || fail "the replay's output differs: $(diff recorded.out replayed.out)"
    for n in 1 2 3 4 5; do
        has replayed.err "^quelvix run: 000$n-quelvix.qvrec: ([0-9]+) of \\1 requests? matched$"
    done
    has replayed.err "^quelvix run: replayed as recorded$"
    expect 0 checked "$checker" rec/*.qvrec
    has checked.out "^rec/0005-quelvix.qvrec: [0-9]+ events, 2 devices$"
    expect 0 summed "$checker" --summary rec/0003-quelvix.qvrec
    expect 0 same "$checker" --diff rec/0002-quelvix.qvrec rec/0002-quelvix.qvrec
    expect 0 redacted "$checker" --redact serials rec/0001-quelvix.qvrec redacted.qvrec
    grep -q '#serial1#' redacted.qvrec || fail "the redacted copy holds no serial1"
    # A folder replays again: the marks of the first replay go before it.
    expect 3 again "$quelvix" run --replay rec -- ./station.sh
    has again.err "^quelvix run: replayed as recorded$"
    ;;
one-byte)
    record
    line=$(grep -n '"event":"write"' rec/0003-quelvix.qvrec | cut -d: -f1)
    # "station data": the first byte, 's' (73), becomes 't' (74).
    sed -i "${line}s/\"data\":\"73/\"data\":\"74/" rec/0003-quelvix.qvrec
    expect 7 replayed "$quelvix" run --replay rec -- ./station.sh
    has replayed.err "^quelvix run: 0003-quelvix.qvrec: [0-9]+ of [0-9]+ requests matched; the first difference: [^ ]*0003-quelvix.qvrec:$line: "
    has replayed.err "^quelvix run: 0001-quelvix.qvrec: ([0-9]+) of \\1 requests? matched$"
    has replayed.err "^quelvix run: the replay differs from the recordings \\(exit code 7\\)$"
    # Loose, nothing is compared: the script's own exit code.
    expect 3 loose "$quelvix" run --replay rec --loose -- ./station.sh
    ;;
fewer)
    record
    sed -i '/ write 1 2 data.bin$/i exit 0' station.sh
    expect 7 replayed "$quelvix" run --replay rec -- ./station.sh
    has replayed.err "^quelvix run: 0003-quelvix.qvrec: no process named quelvix took it$"
    has replayed.err "^quelvix run: 0005-quelvix.qvrec: no process named quelvix took it$"
    ;;
at-once)
    # Both processes wait until both are started, then call the library.
    cat >two.sh <<SCRIPT
#!/bin/sh
"$quelvix" read 0 3 64 -o - >a.bin &
"$quelvix" read 0 3 64 -o - >b.bin &
wait
SCRIPT
    chmod +x two.sh
    expect 0 recorded "$quelvix" run --simulate 1 --record rec -- ./two.sh
    [ "$(ls rec)" = "$(printf '0001-quelvix.qvrec\n0002-quelvix.qvrec')" ] || fail "the folder holds $(ls rec)"
    expect 0 replayed "$quelvix" run --replay rec -- ./two.sh
    [ "$(ls rec/*.taken | wc -l)" = 2 ] || fail "$(ls rec)"
    cmp a.bin b.bin || fail "the two reads differ"
    has replayed.err "^quelvix run: replayed as recorded$"
    ;;
parent-child)
    expect 0 recorded "$quelvix" run --simulate 2 --record rec -- "$parent" "$quelvix" vendor scan 1 2 3
    [ "$(ls rec)" = "$(printf '0001-run_parent.qvrec\n0002-quelvix.qvrec')" ] || fail "the folder holds $(ls rec)"
    has recorded.out "^parent read hello from simulated device 0$"
    has recorded.out "^ScanOrPrint sent to device 1$"
    has recorded.out "^parent wrote 15 bytes$"
    grep -q '"event":"write"' rec/0001-run_parent.qvrec || fail "the parent's write after the child is not recorded"
    expect 0 replayed "$quelvix" run --replay rec -- "$parent" "$quelvix" vendor scan 1 2 3
    cmp recorded.out replayed.out || fail "the replay's output differs: $(diff recorded.out replayed.out)"
    has replayed.err "^quelvix run: 0002-quelvix.qvrec: ([0-9]+) of \\1 requests? matched$"
    has replayed.err "^quelvix run: replayed as recorded$"
    # The child asks for another scan: its recording differs, the parent's not.
    expect 7 differs "$quelvix" run --replay rec -- "$parent" "$quelvix" vendor scan 1 2 4
    has differs.err "^quelvix run: 0001-run_parent.qvrec: ([0-9]+) of \\1 requests? matched$"
    has differs.err "^quelvix run: 0002-quelvix.qvrec: .*the first difference: [^ ]*0002-quelvix.qvrec:[0-9]+: "
    ;;
*)
    fail "no such case"
    ;;
esac
echo "run_session.sh $2: ok"
