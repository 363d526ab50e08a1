#!/bin/bash
# A process joins a `quelvix run` by its environment: run_client (linked
# against the library alone) run with the variables set by hand, case by
# case. Usage: run_join_test.sh CASE CLIENT CHECKER WORKDIR [WINE...]
# With WINE, the client is a Windows program run through it.
set -u
case_name=$1 client=$2 checker=$3 work=$4
shift 4
launcher=("$@")
name=$(basename "$client"); name=${name%.exe}; name=${name,,}

dir="$work/$case_name"
rm -rf "$dir" && mkdir -p "$dir" || exit 1
# The run folder as the client sees it: a Windows path under Wine.
run_dir=$dir
if [ ${#launcher[@]} -gt 0 ]; then run_dir="Z:${dir//\//\\}"; fi

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
files() { (cd "$dir" && ls | sort | paste -sd ' '); }
expect_files() { [ "$(files)" = "$1" ] || fail "the folder holds '$(files)', expected '$1'"; }
expect_out() { [ "$out" = "$1" ] || fail "the client printed '$out', expected '$1'"; }
lines_of() { grep -c '' "$dir/$1"; }
check() { "$checker" "$@" || fail "the checker refused $*"; }

# client VAR=VALUE... -- STEPS...: runs the client with the variables set;
# its output in $out, its standard error in $err, its exit status in $status.
client() {
    local vars=()
    while [ "$1" != "--" ]; do vars+=("$1"); shift; done
    shift
    out=$(env -u QUELVIX_RUN_DIR "${vars[@]}" "${launcher[@]}" "$client" "$@" 2>"$dir.err" | tr -d '\r')
    status=$?
    err=$(cat "$dir.err")
}
simulate=(QUELVIX_RUN_DIR="$run_dir" QUELVIX_RUN_MODE=simulate QUELVIX_RUN_DEVICES=2)
replay=(QUELVIX_RUN_DIR="$run_dir" QUELVIX_RUN_MODE=replay)
session=(init read 0 1 30 write 1 2 abc)
session_out=$'init 0 2\nread 30 hello from simulated device 0|\nwrite 3'

case $case_name in
dormant)
    # No run named: the library is as ever, the empty simulator, and no file is made.
    client QUELVIX_RUN_MODE=simulate QUELVIX_RUN_DEVICES=2 -- guid init
    expect_out $'guid 0\ninit -1 0'
    expect_files ""
    ;;
simulate)
    client "${simulate[@]}" -- "${session[@]}"
    expect_out "$session_out"
    expect_files ""
    ;;
simulate_records)
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    expect_out "$session_out"
    expect_files "0001-$name.qvrec"
    check "$dir/0001-$name.qvrec"
    grep -q '"event":"write","dev":1,"pipe":2,"length":3,"count":3,"data":"616263"' "$dir/0001-$name.qvrec" ||
        fail "the write is not in the recording"
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- init
    expect_files "0001-$name.qvrec 0002-$name.qvrec"
    ;;
replay_takes_in_order)
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- init read 1 1 30
    client "${replay[@]}" -- "${session[@]}"
    expect_out "$session_out"
    client "${replay[@]}" -- init read 1 1 30
    expect_out $'init 0 2\nread 30 hello from simulated device 1|'
    expect_files "0001-$name.qvrec 0001-$name.replay 0001-$name.taken 0002-$name.qvrec 0002-$name.replay 0002-$name.taken"
    # Every recorded request consumed, each by its line, and no difference.
    [ "$(lines_of 0001-$name.replay)" = "$(($(lines_of 0001-$name.qvrec) - 1))" ] ||
        fail "the log has $(lines_of 0001-$name.replay) lines for $(lines_of 0001-$name.qvrec) of the recording"
    grep -q '^{"line":2}$' "$dir/0001-$name.replay" || fail "the listing's line is not in the log"
    ! grep -q difference "$dir/0001-$name.replay" || fail "a difference in a replay alike"
    # None left: every call fails, and the reason is in the next number's error file.
    client "${replay[@]}" -- guid read 0 1 30
    expect_out $'guid -1\nread -1 '
    [ -f "$dir/0003-$name.error" ] || fail "no 0003-$name.error: $(files)"
    grep -q "no recording .*0*NNNN-$name.qvrec is left" "$dir/0003-$name.error" || fail "the error says $(cat "$dir/0003-$name.error")"
    [[ $err == *"is left that no process has taken"* ]] || fail "standard error said '$err'"
    ;;
replay_difference)
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    client "${replay[@]}" -- init read 0 1 30 write 1 2 abd
    grep -q '^{"difference":".*0001-'"$name"'.qvrec:[0-9]*: recorded a write of 3 bytes 616263 on device 1 pipe 2, came a write of 3 bytes 616264"}$' \
        "$dir/0001-$name.replay" || fail "the log holds $(cat "$dir/0001-$name.replay")"
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    client "${replay[@]}" QUELVIX_RUN_MATCH=loose -- init read 0 1 30 write 1 2 abd
    ! grep -q difference "$dir/0002-$name.replay" || fail "a loose replay logged a difference"
    ;;
bad_settings)
    # A replay or a simulation that cannot start fails every call; a recording never does.
    for setting in "QUELVIX_RUN_MODE=nonsense" "QUELVIX_RUN_MODE=simulate QUELVIX_RUN_DEVICES=many" \
                   "QUELVIX_RUN_MODE=replay QUELVIX_RUN_MATCH=bytes" "QUELVIX_RUN_MODE=replay QUELVIX_RUN_TIME_FACTOR=-1"; do
        rm -f "$dir"/*
        # shellcheck disable=SC2086
        client QUELVIX_RUN_DIR="$run_dir" $setting -- guid
        expect_out "guid -1"
        expect_files "0001-$name.error"
    done
    rm -f "$dir"/*
    client QUELVIX_RUN_DIR="$run_dir/missing" QUELVIX_RUN_MODE=record -- guid
    expect_out "guid 0"
    [[ $err == *"the recording cannot start"* ]] || fail "standard error said '$err'"
    ;;
bad_recording)
    printf '{"quelvix_recording":1}\n' > "$dir/0001-$name.qvrec"
    client "${replay[@]}" -- guid
    expect_out "guid -1"
    grep -q "0001-$name.qvrec:1: " "$dir/0001-$name.error" || fail "the error says $(cat "$dir/0001-$name.error" 2>&1)"
    ;;
threads_join_once)
    # Threads whose first calls come at once join the run once, all of them.
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- racing 8 init
    expect_out $'racing 0 0 0 0 0 0 0 0\ninit 0 2'
    expect_files "0001-$name.qvrec"
    client "${replay[@]}" QUELVIX_RUN_MATCH=loose -- racing 8
    expect_out "racing 0 0 0 0 0 0 0 0"
    client "${replay[@]}" -- racing 8
    expect_out "racing -1 -1 -1 -1 -1 -1 -1 -1"
    expect_files "0001-$name.qvrec 0001-$name.replay 0001-$name.taken 0002-$name.error"
    ;;
normal_exit)
    # A return from main stops the recording: a read still under way is
    # written as unfinished, after what ended.
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}" pending 0 2
    expect_out "$session_out"$'\npending'
    check "$dir/0001-$name.qvrec"
    tail -n 1 "$dir/0001-$name.qvrec" | grep -q '"event":"read","dev":0,"pipe":2,"length":64,"end":"unfinished"' ||
        fail "the last line is $(tail -n 1 "$dir/0001-$name.qvrec")"
    ;;
abrupt_endings)
    # os._exit and SIGKILL: every line of a request that ended is there, whole.
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}" exit
    expect_out "$session_out"
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}" kill
    for number in 0001 0002; do
        check "$dir/$number-$name.qvrec"
        grep -q '"event":"write"' "$dir/$number-$name.qvrec" || fail "$number: the write is missing"
    done
    # And its replay's verdict survives the same ending.
    client "${replay[@]}" -- init read 0 1 30 write 1 2 abd kill
    grep -q '"difference"' "$dir/0001-$name.replay" || fail "the difference is missing after SIGKILL"
    ;;
two_at_once)
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}" &
    first=$!
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    wait $first
    expect_files "0001-$name.qvrec 0002-$name.qvrec"
    check "$dir/0001-$name.qvrec" "$dir/0002-$name.qvrec"
    client "${replay[@]}" -- "${session[@]}" &
    first=$!
    client "${replay[@]}" -- "${session[@]}"
    wait $first
    [ -f "$dir/0001-$name.taken" ] && [ -f "$dir/0002-$name.taken" ] || fail "not both taken: $(files)"
    ;;
cut_recording)
    # A recording that a kill cut inside a line: the checker says where; a
    # replay refuses it, or takes it up to the cut when asked to.
    client "${simulate[@]}" QUELVIX_RUN_RECORD=1 -- "${session[@]}"
    recording="$dir/0001-$name.qvrec"
    whole=$(lines_of 0001-$name.qvrec)
    head -c -12 "$recording" > "$dir.cut" && mv "$dir.cut" "$recording"
    message=$("$checker" "$recording" 2>&1) && fail "the checker took a cut file"
    [[ $message == *"0001-$name.qvrec:$whole: the file ends inside this line"* ]] || fail "the checker said '$message'"
    [[ $message == *"the file was cut at byte"*"inside line $whole; the $((whole - 1)) lines before it are whole"* ]] ||
        fail "the checker said '$message'"
    message=$("$checker" --up-to-cut "$recording" 2>&1) || fail "--up-to-cut refused it: $message"
    [[ $message == *"line $whole has no newline and is left out"* ]] || fail "--up-to-cut said '$message'"
    client "${replay[@]}" QUELVIX_RUN_MATCH=loose -- guid
    expect_out "guid -1"
    rm -f "$dir"/*.taken "$dir"/*.error
    client "${replay[@]}" QUELVIX_RUN_MATCH=loose QUELVIX_RUN_UP_TO_CUT=1 -- init read 0 1 30
    expect_out $'init 0 2\nread 30 hello from simulated device 0|'
    ;;
python_exits)
    # A Python program is named by its interpreter's file, and os._exit
    # leaves the lines of what ended.
    [ ${#launcher[@]} -eq 0 ] || { echo "ok ($case_name: Linux only)"; exit 0; }
    python=$(basename "$(readlink -f /usr/bin/python3)")
    program='import ctypes, os, sys
lib = ctypes.CDLL(sys.argv[1])
ids, count = (ctypes.c_int32 * 127)(), ctypes.c_int32()
print(lib.Multi_Init(ids, ctypes.byref(count)), count.value, flush=True)
os._exit(0)'
    out=$(env "${simulate[@]}" QUELVIX_RUN_RECORD=1 /usr/bin/python3 -c "$program" "$QUELVIX_LIBRARY")
    expect_out "0 2"
    expect_files "0001-$python.qvrec"
    check "$dir/0001-$python.qvrec"
    ;;
kit_beside_only)
    # Windows: the kit comes only from the folder of the loaded Quelvix.dll,
    # never through the search path, where one is.
    [ ${#launcher[@]} -gt 0 ] || { echo "ok ($case_name: Windows only)"; exit 0; }
    lone="$dir/lone" && mkdir "$lone" && cp "$client" "$(dirname "$client")/Quelvix.dll" "$lone/" || fail "no copy"
    client=$lone/$(basename "$client")
    build_folder="Z:$(dirname "${2//\//\\}")"
    client "${simulate[@]}" PATH="$PATH" WINEPATH="$build_folder" -- guid
    expect_out "guid -1"
    [[ $err == *"QuelvixTestkit.dll cannot be loaded"* ]] || fail "standard error said '$err'"
    grep -q "lone.QuelvixTestkit.dll cannot be loaded" "$dir/0001-$name.error" || fail "the error says $(cat "$dir"/*.error)"
    client QUELVIX_RUN_DIR="$run_dir" QUELVIX_RUN_MODE=record WINEPATH="$build_folder" -- guid
    expect_out "guid 0"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
