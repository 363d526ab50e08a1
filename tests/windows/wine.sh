#!/usr/bin/env bash
# Runs Windows test programs under Wine with a prefix of the build's own.
#   wine.sh prepare PREFIX [ARCH]       make the prefix (kept while Wine's version stays):
#                                       ARCH win32 (the default) for 32-bit programs,
#                                       win64 for 64-bit ones (32-bit ones run there too)
#   wine.sh run PREFIX LOG PROGRAM ...  run PROGRAM, its output to LOG, then show LOG
#   wine.sh run-stdout PREFIX LOG OUT PROGRAM ...
#                                       the same with PROGRAM's standard output to OUT
#   wine.sh run-reader-takes PREFIX LOG BYTES PROGRAM ...
#                                       the same with PROGRAM's standard output a pipe
#                                       whose reader takes BYTES bytes and closes it (as
#                                       head -c BYTES does; 0: before PROGRAM starts)
#   wine.sh stop PREFIX                 stop the prefix's wineserver
# Wine's output goes to a file, never a pipe: a wineserver that lingers
# after the program would hold a pipe open. A Wine that cannot start is a
# failure, never a skip.
set -uo pipefail
action=${1:?usage: wine.sh prepare|run|stop PREFIX ...}
prefix=${2:?prefix directory}
shift 2

# A prefix keeps the architecture it was made with, so only prepare sets it.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH
fail() { echo "wine.sh: $*" >&2; exit 1; }
command -v wine >/dev/null || fail "wine is not installed (tools/install-deps.sh windows installs it)"
command -v wineserver >/dev/null || fail "wineserver is not installed"

case $action in
  prepare)
    arch=${1:-win32}
    case $arch in win32 | win64) ;; *) fail "unknown prefix architecture $arch (win32 or win64)" ;; esac
    version=$(wine --version 2>&1) || fail "wine does not start: $version"
    if [ "$arch" = win64 ]; then
      # Debian's wine starts the 64-bit loader for 64-bit programs; it is in wine64.
      [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null ||
        fail "64-bit Wine is not installed (package wine64; tools/install-deps.sh windows installs it)"
    fi
    marker=$prefix/.quelvix-prefix
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$version $arch" ]; then
      echo "wine.sh: reusing the $arch prefix of $version"
      exit 0
    fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    log=$prefix.boot.log
    WINEARCH=$arch wineboot -i >"$log" 2>&1
    rc=$?
    wineserver -w >>"$log" 2>&1
    [ $rc -eq 0 ] && [ -f "$prefix/system.reg" ] || { cat "$log" >&2; fail "wineboot failed ($rc)"; }
    echo "$version $arch" >"$marker"
    echo "wine.sh: made a $arch prefix for $version"
    ;;
  run|run-stdout|run-reader-takes)
    log=${1:?log file}
    shift
    out=$log
    if [ "$action" = run-stdout ]; then
      out=${1:?standard output file}
      shift
    fi
    [ -f "$prefix/system.reg" ] || fail "no prefix in $prefix: run 'wine.sh prepare' first"
    if [ "$action" = run-reader-takes ]; then
      /usr/bin/python3 -c 'import os, subprocess, sys
taken = int(sys.argv[2])
r, w = os.pipe()
if taken == 0:
    os.close(r)
with open(sys.argv[1], "w") as log:
    program = subprocess.Popen(sys.argv[3:], stdout=w, stderr=log, stdin=subprocess.DEVNULL)
    os.close(w)
    if taken != 0:
        while taken > 0:
            got = os.read(r, taken)
            if not got:
                break
            taken -= len(got)
        os.close(r)
    code = program.wait()
sys.exit(128 - code if code < 0 else code)' "$log" "${1:?bytes the reader takes}" wine "${@:2}"
    elif [ "$out" = "$log" ]; then
      wine "$@" >"$log" 2>&1 </dev/null
    else
      wine "$@" >"$out" 2>"$log" </dev/null
    fi
    rc=$?
    wineserver -k >/dev/null 2>&1
    cat "$log"
    [ $rc -eq 0 ] || fail "$* exited with $rc under wine"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1
    exit 0
    ;;
  *)
    fail "unknown action $action"
    ;;
esac
