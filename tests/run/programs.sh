#!/usr/bin/env bash
# The programs of tests/run that need more than a build: the Python
# station script on the quelvix package, and the .NET program on
# Quelvix.Net under Mono, each run by `quelvix run` alone (round_trip.sh):
# recorded on simulated devices, checked, replayed with the same output,
# and replayed from a copy with one byte of a write changed (exit code 7,
# the recording's file and line named).
#   programs.sh HOST DOTNET WORK
#     HOST    the host build (quelvix, quelvix-check-recording, libquelvix.so)
#     DOTNET  the folder of Quelvix.Net.dll, its .config and libQuelvix.so
#             (bindings/dotnet/build.sh's bin/)
#     WORK    a folder for the runs
# A Python process is named for its interpreter's executable (python3.11:
# /proc/self/exe), a Mono one for Mono's (mono-sgen).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
host=$(realpath "${1:?host build}") dotnet=$(realpath "${2:?Quelvix.Net folder}") work=$(realpath -m "${3:?work folder}")
fail() { echo "programs.sh: $*" >&2; exit 1; }
[ -x "$host/quelvix" ] || fail "no quelvix in $host: cmake --build --preset host"
[ -f "$dotnet/Quelvix.Net.dll" ] || fail "no Quelvix.Net.dll in $dotnet: bindings/dotnet/build.sh builds it"
mkdir -p "$work"

echo "== run: the Python station script"
PYTHONPATH="$top/bindings/python" QUELVIX_LIBRARY="$host/libquelvix.so" \
  "$here/round_trip.sh" "$work/python" 2 '^0001-python3[.0-9]*\.qvrec$' "$host/quelvix" "$host/quelvix-check-recording" \
  -- /usr/bin/python3 "$here/station.py"

echo "== run: the .NET program under Mono"
# Beside the assemblies it references, as an application is deployed.
program=$work/dotnet-program
rm -rf "$program"
mkdir -p "$program"
cp "$dotnet/Quelvix.Net.dll" "$dotnet/Quelvix.Net.dll.config" "$dotnet/libQuelvix.so" "$program/"
mcs -sdk:4.5-api -langversion:7.2 -warnaserror+ -nologo -target:exe -r:"$program/Quelvix.Net.dll" \
    -out:"$program/Station.exe" "$here/Station.cs"
"$here/round_trip.sh" "$work/dotnet" 2 '^0001-mono[-a-z]*\.qvrec$' "$host/quelvix" "$host/quelvix-check-recording" \
  -- mono "$program/Station.exe"
