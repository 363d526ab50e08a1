#!/bin/bash
# quelvix-check-recording.exe of the Windows build ($QUELVIX_CHECKER) under
# Wine, for run_join_test.sh: the files by their Windows names, the output
# without carriage returns.
args=()
for arg in "$@"; do
    case $arg in /*) args+=("Z:${arg//\//\\}") ;; *) args+=("$arg") ;; esac
done
out=$(WINEDEBUG=-all wine "$QUELVIX_CHECKER" "${args[@]}" 2>&1)
status=$?
printf '%s\n' "${out//$'\r'/}" | sed 's|Z:\\|/|; s|\\|/|g'
exit $status
