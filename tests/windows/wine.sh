#!/usr/bin/env bash
# Runs Windows test programs under Wine with a prefix of the build's own.
#   wine.sh prepare PREFIX              make the prefix (kept while Wine's version stays)
#   wine.sh run PREFIX LOG PROGRAM ...  run PROGRAM, its output to LOG, then show LOG
#   wine.sh run-stdout PREFIX LOG OUT PROGRAM ...
#                                       the same with PROGRAM's standard output to OUT
#   wine.sh stop PREFIX                 stop the prefix's wineserver
# Wine's output goes to a file, never a pipe: a wineserver that lingers
# after the program would hold a pipe open. A Wine that cannot start is a
# failure, never a skip.
set -uo pipefail
action=${1:?usage: wine.sh prepare|run|stop PREFIX ...}
prefix=${2:?prefix directory}
shift 2

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "wine.sh: $*" >&2; exit 1; }
command -v wine >/dev/null || fail "wine is not installed (tools/install-deps.sh windows installs it)"
command -v wineserver >/dev/null || fail "wineserver is not installed"

case $action in
  prepare)
    version=$(wine --version 2>&1) || fail "wine does not start: $version"
    marker=$prefix/.quelvix-prefix
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$version" ]; then
      echo "wine.sh: reusing the prefix of $version"
      exit 0
    fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    log=$prefix.boot.log
    wineboot -i >"$log" 2>&1
    rc=$?
    wineserver -w >>"$log" 2>&1
    [ $rc -eq 0 ] && [ -f "$prefix/system.reg" ] || { cat "$log" >&2; fail "wineboot failed ($rc)"; }
    echo "$version" >"$marker"
    echo "wine.sh: made a prefix for $version"
    ;;
  run|run-stdout)
    log=${1:?log file}
    shift
    out=$log
    if [ "$action" = run-stdout ]; then
      out=${1:?standard output file}
      shift
    fi
    [ -f "$prefix/system.reg" ] || fail "no prefix in $prefix: run 'wine.sh prepare' first"
    if [ "$out" = "$log" ]; then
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
