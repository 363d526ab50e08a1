#!/usr/bin/env bash
# The Windows build of the tool under Wine, cases of more than one command:
#   wine_cases.sh FOLDER CASE QUELVIX...
# QUELVIX... runs the tool: the Wine loader of the build's bitness, then
# quelvix.exe (e.g. "wine build/windows/quelvix.exe"), in the Wine prefix
# of the environment (WINEPREFIX, WINEDEBUG=-all). FOLDER is made afresh
# for the case.
#   keeps-or-replaces  a failed read leaves -o FILE as it was, a read that
#                      succeeds replaces it, and no new file stays beside it;
#                      the bytes of a partly failed read are kept beside it
#                      only with --keep-partial
#   record-and-replay  a read recorded on simulated devices and replayed
#                      gives the same output; a write of other bytes than
#                      the recorded ones is named by the recording's line
#   device-from-list   list's lines end in CR LF; a path cut from one, its
#                      CR still at its end, names the device for --device
#   list-json-no-device  list --json with no device present: [] and exit code 3
set -euo pipefail
folder=$1
case=$2
shift 2
quelvix=("$@")
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
fail() { echo "wine_cases.sh $case: $*" >&2; exit 1; }
# run NAME ARGS...: the tool's exit code; its standard output in NAME.out
# and its standard error in NAME.err, with Windows' line ends as Linux's.
run() {
  local name=$1 rc=0
  shift
  "${quelvix[@]}" "$@" >"$name.out.raw" 2>"$name.err.raw" </dev/null || rc=$?
  tr -d '\r' <"$name.out.raw" >"$name.out"
  tr -d '\r' <"$name.err.raw" >"$name.err"
  return $rc
}

case $case in
  keeps-or-replaces)
    echo old >file
    ! run timed-out --simulate 1 read 0 2 64 --timeout 0 -o file || fail "a read that timed out exited 0"
    [ "$(cat file)" = old ] || fail "a failed read changed the file: $(cat file)"
    run read --simulate 1 read 0 1 64 -o file || fail "exit code $?: $(cat read.err)"
    [ "$(cat file)" = "hello from simulated device 0" ] || fail "the file holds $(cat file)"
    [ -z "$(find . -name 'quelvix-*')" ] || fail "a new file was left: $(find . -name 'quelvix-*')"
    ! run partly --simulate 1 read 0 1 60 --chunk 10 --timeout 0 -o file || fail "a partly failed read exited 0"
    [ -z "$(find . -name 'quelvix-*')" ] || fail "a partly failed read left $(find . -name 'quelvix-*')"
    ! run kept --simulate 1 read 0 1 60 --chunk 10 --timeout 0 -o file --keep-partial || fail "exited 0"
    kept=$(find . -name 'quelvix-*.part')
    [ -n "$kept" ] && grep -q "are in .*${kept#./}\$" kept.err || fail "no kept file named: $(cat kept.err)"
    [ "$(cat "$kept")" = "hello from simulated device 0" ] || fail "$kept holds $(cat "$kept")"
    ;;
  record-and-replay)
    printf 'station data\n' >recorded.bin
    printf 'station dbta\n' >other.bin
    run recorded --simulate 2 --record read.qvrec read 1 1 64 || fail "recording: exit code $?: $(cat recorded.err)"
    run replayed --replay read.qvrec read 1 1 64 || fail "replay: exit code $?: $(cat replayed.err)"
    cmp recorded.out replayed.out || fail "the replay's output differs from the recorded one"
    grep -q 'ated device 1' replayed.out || fail "the replay read no greeting: $(cat replayed.out)"
    run write --simulate 1 --record write.qvrec write 0 2 recorded.bin || fail "recording the write: $(cat write.err)"
    rc=0
    run differs --replay write.qvrec write 0 2 other.bin || rc=$?
    [ $rc -eq 7 ] || fail "a write that differs: exit code $rc, not 7"
    grep -q 'write\.qvrec:[0-9]*: recorded a write of' differs.err || fail "message: $(cat differs.err)"
    ;;
  device-from-list)
    run list --simulate 2 list || fail "list: exit code $?: $(cat list.err)"
    grep -q $'\r$' list.out.raw || fail "list's lines do not end in CR LF"
    path=$(cut -f2 list.out.raw | tail -1)
    run named --simulate 2 --device "$path" vendor read || fail "--device: exit code $?: $(cat named.err)"
    [ "$(cat named.out)" = 0x5A ] || fail "vendor read answered $(cat named.out)"
    ;;
  list-json-no-device)
    rc=0
    run empty --simulate 0 list --json || rc=$?
    [ $rc -eq 3 ] || fail "exit code $rc, not 3"
    [ "$(cat empty.out)" = "[]" ] || fail "printed '$(cat empty.out)'"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "wine_cases.sh $case: ok"
