#!/usr/bin/env bash
# quelvix run, one case a run:
#   run_cases.sh FOLDER CASE QUELVIX RECORDING
# FOLDER is made afresh for the case; RECORDING is a small recording with
# one write (tests/cli/replay/write.qvrec). The cases that need no process
# of the library lay out the run's files by hand, as the library's side
# writes them (a program that plays a process of the run).
#   exit-codes      the program's own exit code; 128 + N for a signal N;
#                   127 for a program not found, 126 for one not runnable,
#                   also in a replay, with no verdict
#   signal-passed   SIGTERM or SIGHUP sent to quelvix reaches the program
#                   once, and the program's own exit code follows
#   arguments       the words after the program are its own, options too
#   variables       what each mode sets, and what it removes
#   record-folder   made when missing; one with a run's files refused,
#                   left as it was; a file refused
#   temporary       --simulate alone: a temporary folder, removed after
#   replay-folder   no folder, no recording: refused; an earlier replay's
#                   files removed before the program starts
#   record-verdict  a run's recordings and errors counted, a recording cut
#                   short (its process killed within a line) up to the cut
#   verdict         a replay's verdict from laid-out files, case by case
#                   (run_cases.sh says each one's exit code and message)
set -euo pipefail
folder=$1
case=$2
quelvix=$3
recording=$4
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

fail() {
    echo "run_cases.sh $case: $*" >&2
    exit 1
}

# expect CODE COMMAND...: the exit code of COMMAND, its standard error in err.txt.
expect() {
    local want=$1
    shift
    local got=0
    "$@" >out.txt 2>err.txt || got=$?
    [ "$got" = "$want" ] || fail "$* exited with $got, not $want: $(cat err.txt)"
}

# has FILE REGEX: FILE, as one text, matches the extended regular
# expression, in which \n is a newline.
has() {
    local pattern text
    pattern=$(printf '%b' "$2")
    text=$(cat "$1")
    [[ $text =~ $pattern ]] || fail "$1 does not match '$2': $text"
}

case $case in
exit-codes)
    expect 0 "$quelvix" run --simulate 1 -- true
    expect 3 "$quelvix" run --simulate 1 -- sh -c 'exit 3'
    expect 143 "$quelvix" run --simulate 1 -- sh -c 'kill -TERM $$'
    expect 137 "$quelvix" run --simulate 1 -- sh -c 'kill -KILL $$'
    expect 127 "$quelvix" run --simulate 1 -- ./no-such-program
    has err.txt "^quelvix: run: cannot run ./no-such-program: No such file or directory$"
    # A replay whose program never started gives no verdict: the recording
    # untaken is not the point.
    mkdir replayed
    cp "$recording" replayed/0001-quelvix.qvrec
    expect 127 "$quelvix" run --replay replayed -- ./no-such-program
    has err.txt "^quelvix: run: cannot run ./no-such-program: No such file or directory$"
    printf 'not a program\n' >plain.txt
    chmod 644 plain.txt
    expect 126 "$quelvix" run --simulate 1 -- ./plain.txt
    has err.txt "cannot run ./plain.txt: Permission denied"
    ;;
signal-passed)
    # The program says when its trap is set, counts the signals it gets and
    # ends at the first with 42; the test waits for it to be ready, never
    # for a time. (A job started with & has SIGINT and SIGQUIT ignored,
    # which quelvix and its program keep as they are.)
    for signal in TERM HUP; do
        rm -f ready got.txt
        mkfifo ready
        "$quelvix" run --simulate 1 -- bash -c \
            "trap 'echo $signal >>got.txt; exit 42' $signal; echo >ready; while :; do sleep 0.01; done" \
            >out.txt 2>err.txt &
        tool=$!
        read -r _ <ready
        kill -$signal "$tool"
        code=0
        wait "$tool" || code=$?
        [ "$code" = 42 ] || fail "SIG$signal: exited with $code, not the program's 42: $(cat err.txt)"
        [ "$(cat got.txt)" = $signal ] || fail "the program got $(wc -l <got.txt) SIG${signal}s, not one"
    done
    ;;
arguments)
    expect 0 "$quelvix" run --simulate 1 printf '%s|' --help -x --record -- 'two words'
    [ "$(cat out.txt)" = "--help|-x|--record|--|two words|" ] || fail "the program got $(cat out.txt)"
    expect 0 "$quelvix" run --simulate 1 -- printf '%s|' --simulate
    [ "$(cat out.txt)" = "--simulate|" ] || fail "the program got $(cat out.txt)"
    ;;
variables)
    show='for v in DIR MODE DEVICES RECORD MATCH TIME_FACTOR; do eval "echo $v=\${QUELVIX_RUN_$v-unset}"; done'
    export QUELVIX_RUN_RECORD=stale QUELVIX_RUN_MATCH=stale
    expect 0 "$quelvix" run --simulate 3 --record "$folder/rec" -- sh -c "$show"
    [ "$(tr '\n' ' ' <out.txt)" = "DIR=$folder/rec MODE=simulate DEVICES=3 RECORD=1 MATCH=unset TIME_FACTOR=unset " ] ||
        fail "simulate and record: $(cat out.txt)"
    expect 0 "$quelvix" run --record rec2 -- sh -c "$show"
    [ "$(tr '\n' ' ' <out.txt)" = "DIR=$folder/rec2 MODE=record DEVICES=unset RECORD=unset MATCH=unset TIME_FACTOR=unset " ] ||
        fail "record: $(cat out.txt)"
    mkdir replayed
    cp "$recording" replayed/0001-quelvix.qvrec
    # No process takes the recording: the strict replays differ.
    for options in "strict 7 " "loose 0 --loose" "write-length,read-length 7 --match write-length,read-length"; do
        code=${options#* }
        expect "${code%% *}" "$quelvix" run --replay replayed ${code#* } --time-factor 0.5 -- sh -c "$show"
        [ "$(tr '\n' ' ' <out.txt)" = "DIR=$folder/replayed MODE=replay DEVICES=unset RECORD=unset MATCH=${options%% *} TIME_FACTOR=0.5 " ] ||
            fail "replay ${code#* }: $(cat out.txt)"
    done
    ;;
record-folder)
    expect 0 "$quelvix" run --record made/in/two -- true
    [ -d made/in/two ] || fail "the missing folder was not made"
    has err.txt "no process called the library: $folder/made/in/two holds no recording"
    mkdir held
    cp "$recording" held/0001-quelvix.qvrec
    expect 5 "$quelvix" run --record held -- touch touched
    has err.txt "^quelvix: run: --record: held holds the files of a run already \(0001-quelvix.qvrec\); record into a folder without them$"
    [ ! -e touched ] || fail "the program ran"
    cmp -s "$recording" held/0001-quelvix.qvrec || fail "the recording was changed"
    printf 'file\n' >a-file
    expect 5 "$quelvix" run --simulate 1 --record a-file -- true
    has err.txt "cannot make the folder a-file: Not a directory"
    ;;
temporary)
    expect 0 "$quelvix" run --simulate 2 -- sh -c 'echo "$QUELVIX_RUN_DIR"; touch "$QUELVIX_RUN_DIR/0001-sh.qvrec"'
    run_dir=$(cat out.txt)
    case $run_dir in /*/quelvix-run-*) ;; *) fail "the folder is $run_dir" ;; esac
    [ ! -e "$run_dir" ] || fail "$run_dir is still there"
    ;;
replay-folder)
    expect 5 "$quelvix" run --replay missing -- touch touched
    has err.txt "^quelvix: run: --replay: missing is no folder$"
    mkdir empty
    expect 5 "$quelvix" run --replay empty -- touch touched
    has err.txt "empty holds no recording"
    [ ! -e touched ] || fail "the program ran"
    mkdir replayed
    cp "$recording" replayed/0001-quelvix.qvrec
    touch replayed/0001-quelvix.taken replayed/0001-quelvix.replay replayed/0002-quelvix.error replayed/notes.txt
    expect 0 "$quelvix" run --replay replayed --loose -- ls replayed
    [ "$(tr '\n' ' ' <out.txt)" = "0001-quelvix.qvrec notes.txt " ] || fail "the program saw $(cat out.txt)"
    ;;
record-verdict)
    lines=$(($(wc -l <"$recording") - 1))
    cut=$((lines + 2))
    layout='cp "$1" "$QUELVIX_RUN_DIR/0001-quelvix.qvrec"
        { cat "$1"; printf "{\"t\":1.5,\"event\":\"re"; } >"$QUELVIX_RUN_DIR/0002-quelvix.qvrec"
        printf "cannot create the recording: No space left on device\n" >"$QUELVIX_RUN_DIR/0003-python3.error"'
    expect 0 "$quelvix" run --record rec -- sh -c "$layout" sh "$recording"
    has err.txt "^quelvix run: 0001-quelvix.qvrec: $lines requests recorded\nquelvix run: 0002-quelvix.qvrec: $lines requests recorded, cut short at line $cut \(its process ended within the line\)\nquelvix run: 0003-python3.error: cannot create the recording: No space left on device$"
    ;;
verdict)
    # Each row: what the program lays out (after the recordings 0001-quelvix
    # and, from the second row on, 0002-quelvix), the options, the exit
    # code, and what standard error holds.
    write_line=$(grep -n '"event":"write"' "$recording" | cut -d: -f1)
    lines=$(($(wc -l <"$recording") - 1))
    every=$(for n in $(seq 2 $((lines + 1))); do printf '{"line":%d}\\n' "$n"; done)
    but_write=$(for n in $(seq 2 $((lines + 1))); do [ "$n" = "$write_line" ] || printf '{"line":%d}\\n' "$n"; done)
    difference='{"difference":"R/0001-quelvix.qvrec:'$write_line': recorded a write of 13 bytes, and 4 came"}\n'
    while IFS='|' read -r row recordings layout options code message; do
        rm -rf R
        mkdir R
        for n in $(seq 1 "$recordings"); do cp "$recording" "R/000$n-quelvix.qvrec"; done
        case=verdict-$row
        expect "$code" "$quelvix" run --replay R $options -- sh -c "cd R && $layout; exit 0"
        has err.txt "$message"
    done <<ROWS
matched|1|touch 0001-quelvix.taken; printf '$every' >0001-quelvix.replay||0|^quelvix run: 0001-quelvix.qvrec: $lines of $lines requests matched\nquelvix run: replayed as recorded\$
difference|1|touch 0001-quelvix.taken; printf '{"line":2}\n{"line":$write_line}\n$difference' >0001-quelvix.replay||7|0001-quelvix.qvrec: 1 of $lines requests matched; the first difference: R/0001-quelvix.qvrec:$write_line: recorded a write of 13 bytes, and 4 came
difference-loose|1|touch 0001-quelvix.taken; printf '$difference' >0001-quelvix.replay|--loose|0|replayed as recorded
never-came|1|touch 0001-quelvix.taken; printf '$but_write' >0001-quelvix.replay||7|0001-quelvix.qvrec: $((lines - 1)) of $lines requests matched; $folder/R/0001-quelvix.qvrec:$write_line: a recorded write or vendor request never came
never-came-loose|1|touch 0001-quelvix.taken; printf '$but_write' >0001-quelvix.replay|--loose|0|replayed as recorded
cut-log|1|touch 0001-quelvix.taken; printf '$every{"li' >0001-quelvix.replay||0|$lines of $lines requests matched
cut-recording|1|touch 0001-quelvix.taken; printf '$every' >0001-quelvix.replay; printf '{"t":9,"ev' >>0001-quelvix.qvrec||0|0001-quelvix.qvrec: $lines of $lines requests matched\nquelvix run: replayed as recorded$
not-taken|2|touch 0001-quelvix.taken; printf '$every' >0001-quelvix.replay||7|0002-quelvix.qvrec: no process named quelvix took it\nquelvix run: the replay differs
not-started|1|touch 0001-quelvix.taken; printf '$every' >0001-quelvix.replay; printf 'no recording is left for python3\n' >0002-python3.error||7|0002-python3.error: the replay did not start: no recording is left for python3
ROWS
    ;;
*)
    fail "no such case"
    ;;
esac
echo "run_cases.sh $2: ok"
