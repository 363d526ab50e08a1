#!/usr/bin/env bash
# The file of `read -o FILE` at its edges, one case a run:
#   file_edges.sh FOLDER CASE QUELVIX...
# QUELVIX... runs the tool ("wine quelvix.exe" for the Windows build, in
# the Wine prefix of the environment; for x64 the 64-bit loader itself,
# wine64, so that the signals reach the program's own process). FOLDER is made afresh for the case.
# Each case reads the greeting of simulated device 0 (pipe 1) into a FILE
# that holds "old", or waits on pipe 2, which holds nothing, for an
# interrupt:
#   interrupt-INT|TERM|HUP  the signal while the read waits: exit code
#                           128 + the signal's number, a message, FILE as it
#                           was and no new file left beside it
#   ctrl-c                  the same for the Windows build, where Wine makes
#                           SIGINT a console's Ctrl-C
#   killed                  the Windows build ended by SIGTERM, which Wine
#                           passes on as no console event: the new file goes
#                           all the same, FILE is as it was
#   dangling-link           FILE a symbolic link to a file not made yet: the
#                           file it names is written, the link stays
#   dangling-link-refused   the same for the Windows build, which cannot
#                           follow such a link: refused before the read, the
#                           link as it was
#   link-to-file            FILE a link to a file: that file is replaced
#   link-into-missing-folder  FILE a link into a folder that is not there:
#                           refused before the read, the message names the
#                           folder
#   name-too-long           FILE a name longer than a folder takes: refused
#                           before the read with the system's reason, no new
#                           file left
#   read-only               FILE that the user may not write: refused with
#                           the shell's message, FILE and its mode as they were
#   closed-folder           FILE the user may write in a folder that takes no
#                           new file: FILE itself is written, once the read
#                           has succeeded
#   closed-folder-failure   the same with a read that fails: FILE as it was
#   closed-folder-new-file  a FILE not there yet in a folder that takes no new
#                           file: refused before the read (no Multi_ReadData)
#   synced                  the new file reaches the disk before it is
#                           renamed over FILE, and the rename with its folder
# The user cases run as nobody when run by root, who may write any file
# (but for the Windows build: Wine keeps a read-only file's attribute for
# root too).
set -euo pipefail
folder=$1
case=$2
shift 2
quelvix=("$@")
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
greeting='hello from simulated device 0'
fail() { echo "file_edges.sh $case: $*" >&2; exit 1; }
expect_file() { [ "$(cat "$1")" = "$2" ] || fail "$1 holds '$(cat "$1")', not '$2'"; }
expect_no_new_file() {
  local left
  left=$(find . -name 'quelvix-*' | head -1)
  [ -z "$left" ] || fail "a new file was left behind: $left"
}

# Runs the tool as a user that root's rights do not stand for.
under_wine=false
case ${quelvix[0]##*/} in wine | wine64) under_wine=true ;; esac
as_user() {
  if [ "$(id -u)" -eq 0 ] && ! $under_wine; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
# A folder the user cannot write, holding a file `name` the user can.
closed_folder() {
  mkdir closed
  echo old >closed/file
  if [ "$(id -u)" -eq 0 ]; then chown 65534 closed/file; fi
  chmod 555 closed
}

rc=0
case $case in
  interrupt-INT | interrupt-TERM | interrupt-HUP | ctrl-c | killed)
    signal=${case#interrupt-}
    message="quelvix: stopped by SIG$signal; file is as it was"
    [ "$case" = ctrl-c ] && signal=INT message="quelvix: stopped by Ctrl-C; file is as it was"
    [ "$case" = killed ] && signal=TERM message=""
    echo old >file
    # A shell starts a background job with SIGINT ignored; the tool keeps a
    # signal that is ignored from the start ignored, as nohup expects.
    env --default-signal=INT,TERM,HUP "${quelvix[@]}" --simulate 1 read 0 2 64 --timeout infinite -o file \
      2>err </dev/null &
    pid=$!
    # The new file beside FILE shows that the read has begun.
    for _ in $(seq 200); do
      [ -n "$(find . -name 'quelvix-*.part')" ] && break
      sleep 0.05
    done
    [ -n "$(find . -name 'quelvix-*.part')" ] || fail "the read did not begin"
    kill -s "$signal" $pid
    wait $pid || rc=$?
    expected=$((128 + $(kill -l "$signal")))
    [ $rc -eq $expected ] || fail "exit code $rc, not $expected"
    [ "$(tr -d '\r' <err)" = "$message" ] || fail "message: $(cat err)"
    expect_file file old
    expect_no_new_file
    ;;
  dangling-link | link-to-file)
    mkdir data
    ln -s data/target link
    if [ "$case" = link-to-file ]; then echo old >data/target; fi
    "${quelvix[@]}" --simulate 1 read 0 1 64 -o link 2>err || fail "exit code $?: $(cat err)"
    [ -L link ] || fail "the link was replaced"
    expect_file data/target "$greeting"
    expect_no_new_file
    ;;
  dangling-link-refused)
    mkdir data
    ln -s data/target link
    "${quelvix[@]}" --simulate 1 -v read 0 1 64 -o link 2>err && fail "a dangling link was taken"
    grep -q '^quelvix: cannot create link: it is a symbolic link to a file that is not there' err ||
      fail "message: $(cat err)"
    ! grep -q Multi_ReadData err || fail "the read was made: $(cat err)"
    [ -L link ] && [ ! -e data/target ] || fail "the link or its file changed"
    expect_no_new_file
    ;;
  link-into-missing-folder)
    ln -s missing/target link
    "${quelvix[@]}" --simulate 1 -v read 0 1 64 -o link 2>err && fail "a link into a missing folder was taken"
    grep -qx 'quelvix: cannot create link, a link to missing/target: missing/: No such file or directory' err ||
      fail "message: $(cat err)"
    ! grep -q Multi_ReadData err || fail "the read was made: $(cat err)"
    [ -L link ] || fail "the link was replaced"
    ;;
  name-too-long)
    name=$(printf 'a%.0s' {1..256})
    rc=0
    "${quelvix[@]}" --simulate 1 -v read 0 1 64 -o "$name" 2>err || rc=$?
    [ $rc -eq 5 ] || fail "exit code $rc, not 5"
    tr -d '\r' <err | grep -q "^quelvix: cannot create $name: ." || fail "message: $(cat err)"
    ! grep -q Multi_ReadData err || fail "the read was made: $(cat err)"
    expect_no_new_file
    ;;
  read-only)
    echo old >file
    if [ "$(id -u)" -eq 0 ]; then chown 65534 file; fi
    chmod 444 file
    as_user "${quelvix[@]}" --simulate 1 read 0 1 64 -o file 2>err || rc=$?
    [ $rc -eq 5 ] || fail "exit code $rc, not 5"
    [ "$(tr -d '\r' <err)" = "quelvix: cannot write file: Permission denied" ] || fail "message: $(cat err)"
    expect_file file old
    [ "$(stat -c %a file)" = 444 ] || fail "its mode is $(stat -c %a file)"
    ;;
  closed-folder)
    closed_folder
    as_user "${quelvix[@]}" --simulate 1 read 0 1 64 -o closed/file 2>err || fail "exit code $?: $(cat err)"
    expect_file closed/file "$greeting"
    ;;
  closed-folder-failure)
    closed_folder
    as_user "${quelvix[@]}" --simulate 1 read 0 1 64 --chunk 10 --timeout 0 -o closed/file 2>err || rc=$?
    [ $rc -eq 1 ] || fail "exit code $rc, not 1"
    grep -q '^quelvix: closed/file is as it was; the 30 bytes read from the device are lost' err ||
      fail "message: $(cat err)"
    expect_file closed/file old
    ;;
  closed-folder-new-file)
    closed_folder
    as_user "${quelvix[@]}" --simulate 1 -v read 0 1 64 -o closed/new 2>err || rc=$?
    [ $rc -eq 5 ] || fail "exit code $rc, not 5"
    grep -qx 'quelvix: cannot create closed/new: Permission denied' err || fail "message: $(cat err)"
    ! grep -q Multi_ReadData err || fail "the read was made, its bytes lost: $(cat err)"
    [ ! -e closed/new ] || fail "closed/new was made"
    ;;
  synced)
    echo old >file
    # LeakSanitizer does not run under ptrace (a sanitizer build's tool).
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
      strace -f -o trace -e trace=fsync,fdatasync,rename,renameat,renameat2 \
      "${quelvix[@]}" --simulate 1 read 0 1 64 -o file 2>err || fail "exit code $?: $(cat err)"
    expect_file file "$greeting"
    # fsync(N) of the new file, the rename, then fsync(M) of the folder.
    calls=$(sed -n 's/^[0-9]* *\(fsync\|fdatasync\|rename[a-z0-9]*\)(.*/\1/p' trace | tr '\n' ' ')
    [ "$calls" = "fsync rename fsync " ] || fail "the calls were: $calls"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "file_edges.sh $case: ok"
