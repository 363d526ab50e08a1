#!/usr/bin/env bash
# The binding as .NET projects take it, built by the .NET SDK:
#   the Windows run: windows-run/ published self-contained (net10.0) for
#   win-x86 and win-x64 with the shipped Quelvix.dll and QuelvixTestkit.dll
#   of each bitness beside it, and run under Wine (a 64-bit prefix of its
#   own, where 32-bit programs run too): the DLLs' machine, every import
#   bound, one Quelvix.dll loaded, the shared thread scenarios and a
#   record/replay round trip, through the test kit.
#   bindings/dotnet/consumers/check.sh [--win-x86 DIR] [--win-x64 DIR] [--out DIR]
#     --win-x86  the build of the 32-bit DLLs   (default build/windows)
#     --win-x64  the build of the 64-bit DLLs   (default build/windows-x64)
#     --out      where everything goes          (default build/dotnet-consumers)
# NuGet restores into a cache folder of this run's own, made anew each run,
# from the sources of the machine's NuGet configuration. Closes with
# "N passed, N failed" of all the checks; exits nonzero when one failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
win_x86=$top/build/windows
win_x64=$top/build/windows-x64
out=$top/build/dotnet-consumers
while [ $# -gt 0 ]; do
  case $1 in
    --win-x86) win_x86=$2; shift 2 ;;
    --win-x64) win_x64=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "check.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "check.sh: $*" >&2; exit 1; }
win_x86=$(realpath -m "$win_x86") win_x64=$(realpath -m "$win_x64") out=$(realpath -m "$out")
command -v dotnet >/dev/null || fail "the .NET SDK (dotnet) is missing"
for dir in "$win_x86" "$win_x64"; do
  for dll in Quelvix.dll QuelvixTestkit.dll; do
    [ -f "$dir/$dll" ] || fail "no $dir/$dll: cmake --preset windows && cmake --build --preset windows (windows-x64 for the 64-bit one)"
  done
done

rm -rf "$out/nuget-cache" "$out/bin" "$out/obj" "$out/windows-run"
mkdir -p "$out"
export NUGET_PACKAGES=$out/nuget-cache DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export QuelvixConsumersOut=$out
passed=0 failed=0
result() {  # result NAME EXIT-CODE
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

echo "== dotnet-consumers: the Windows run, published for win-x86 and win-x64"
dotnet restore --nologo -v quiet "$here/windows-run"
pids=()
for rid in win-x86 win-x64; do
  native=$win_x86
  [ $rid = win-x64 ] && native=$win_x64
  dotnet publish --nologo -v quiet --no-restore -c Release -r $rid -p:QuelvixNative="$native" \
    -o "$out/windows-run/$rid" "$here/windows-run" >"$out/windows-run-$rid.publish.log" 2>&1 &
  pids+=($!)
done
for i in 0 1; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  [ $rc -eq 0 ] || { cat "$out/windows-run-"*.publish.log; fail "dotnet publish of the Windows run failed"; }
done

# Wine's loader maps an IL-only assembly (System.Runtime.dll, say) that
# the runtime loads as a module only through its own mscoree.dll, so that
# stays on here (without it: "mscoree.dll not found, IL-only binary
# System.Runtime.dll cannot be loaded"); the self-contained program never
# asks Wine's Mono for anything.
bash "$top/tests/windows/wine.sh" prepare "$out/wine-prefix" win64
for rid in win-x86 win-x64; do
  log=$out/windows-run-$rid.log
  rc=0
  # A run takes seconds; the bound only keeps a hung one from holding up the rest.
  WINEPREFIX=$out/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=" \
    timeout 180 wine "$out/windows-run/$rid/WindowsRun.exe" >"$log" 2>&1 </dev/null || rc=$?
  WINEPREFIX=$out/wine-prefix wineserver -k >/dev/null 2>&1 || true
  sed "s/^/  $rid: /" "$log"
  result "the Windows run under Wine, $rid" $rc
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
