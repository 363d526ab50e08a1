#!/usr/bin/env bash
# The packages Quelvix.Net and Quelvix.Net.Testing as .NET projects take
# them, by PackageReference from the local feed, built by the .NET SDK:
#   net8/: a net8.0 program published without a runtime identifier and for
#   win-x86, win-x64 and linux-x64; net48/: a .NET Framework 4.8 program
#   built for x86, x64 and AnyCPU. layout.py lists each output's native files
#   and checks that the process loads one Quelvix.dll and one
#   QuelvixTestkit.dll, of its own machine. The net8.0 outputs run the check
#   program of the docs (examples/QuelvixCheck.cs) on Linux, and the Windows
#   ones under Wine as 32-bit and 64-bit processes, each naming the one
#   Quelvix.dll it loaded; the net48 ones for x64 and AnyCPU run it under
#   Mono. layout_test.py holds layout.py's rules to
#   made-up folders first.
#   windows-run/: a net10.0 program published self-contained for win-x86 and
#   win-x64 and run under Wine (a 64-bit prefix of its own, where 32-bit
#   programs run too) on the packages' DLLs: their machine, every import
#   bound, one Quelvix.dll loaded, the shared thread scenarios and a
#   record/replay round trip, through the test kit. check-run/: the check
#   program of the docs (examples/QuelvixCheck.cs), the same way.
#   bindings/dotnet/consumers/check.sh [--feed DIR] [--out DIR]
#     --feed  the folder of the .nupkg files    (default build/dotnet/feed, of bindings/dotnet/build.sh)
#     --out   where everything goes             (default build/dotnet-consumers)
# NuGet restores into a cache folder of this run's own, made anew each run,
# from the feed and the sources of the machine's NuGet configuration.
# Closes with "N passed, N failed" of all the checks; exits nonzero when
# one failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
feed=$top/build/dotnet/feed
out=$top/build/dotnet-consumers
while [ $# -gt 0 ]; do
  case $1 in
    --feed) feed=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "check.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "check.sh: $*" >&2; exit 1; }
feed=$(realpath -m "$feed") out=$(realpath -m "$out")
command -v dotnet >/dev/null || fail "the .NET SDK (dotnet) is missing"
# mingw RID: the C compiler for Windows programs of that runtime identifier.
mingw() { if [ "$1" = win-x86 ]; then echo i686-w64-mingw32-gcc; else echo x86_64-w64-mingw32-gcc; fi; }
for rid in win-x86 win-x64; do
  command -v "$(mingw $rid)" >/dev/null || fail "$(mingw $rid) is missing (tools/install-deps.sh windows installs it)"
done
version=$(sed -n 's/^project(Quelvix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
for id in Quelvix.Net Quelvix.Net.Testing; do
  [ -f "$feed/$id.$version.nupkg" ] || fail "no $feed/$id.$version.nupkg: bindings/dotnet/build.sh makes it"
done

rm -rf "$out/nuget-cache" "$out/bin" "$out/obj" "$out/publish" "$out/logs" "$out/dotnet"
mkdir -p "$out/logs"
export NUGET_PACKAGES=$out/nuget-cache DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export QuelvixConsumersOut=$out QuelvixFeed=$feed
passed=0 failed=0
result() {  # result NAME EXIT-CODE
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}
# in_parallel LOG-NAME COMMAND... / joined: commands run side by side, each
# with its output in logs/; joined waits for all, shows the logs of those
# that failed, and fails if any did.
jobs_run=() logs_run=()
in_parallel() {
  local log=$out/logs/$1.log
  shift
  "$@" >"$log" 2>&1 &
  jobs_run+=($!) logs_run+=("$log")
}
joined() {
  local i rc bad=0
  for i in "${!jobs_run[@]}"; do
    rc=0
    wait "${jobs_run[$i]}" || rc=$?
    [ $rc -eq 0 ] || { cat "${logs_run[$i]}"; bad=1; }
  done
  jobs_run=() logs_run=()
  [ $bad -eq 0 ] || fail "a build of the consumers failed (its output is above)"
}
# checked NAME LIBRARY PATH: the check program's run NAME passed, with the
# one LIBRARY it loaded at a path that ends in PATH.
checked() {
  local log=$out/logs/run-$1.log
  [ "$(tail -n 1 "$log" | tr -d '\r')" = "check passed" ] &&
    grep -F "$2 modules in this process: 1 (" "$log" | tr -d '\r' | grep -qF "$3)"
}
# layout NAME FOLDER RULE...: layout.py's listing and verdict, kept for the record.
layout() {
  local name=$1 rc=0
  shift
  /usr/bin/python3 "$here/layout.py" "$@" >"$out/logs/layout-$name.txt" 2>&1 || rc=$?
  echo "  $name:"
  cat "$out/logs/layout-$name.txt"
  result "the native files of $name" $rc
}

echo "== dotnet-consumers: the layout rules on made-up folders"
rc=0
/usr/bin/python3 "$here/layout_test.py" >"$out/logs/layout_test.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || cat "$out/logs/layout_test.log"
result "layout.py's rules, each case of layout_test.py" $rc

echo "== dotnet-consumers: restored from $feed"
# One restore per project (the net48 variants restore for their own
# platform), side by side.
publish=(dotnet publish --nologo -v quiet --no-restore -c Release)
in_parallel restore-net8 dotnet restore --nologo -v quiet "$here/net8"
in_parallel restore-windows-run dotnet restore --nologo -v quiet "$here/windows-run"
in_parallel restore-check-run dotnet restore --nologo -v quiet "$here/check-run"
for platform in x86 x64 AnyCPU; do
  in_parallel restore-net48-$platform dotnet restore --nologo -v quiet -p:PlatformTarget=$platform \
    -p:QuelvixVariant=-$platform "$here/net48"
done
joined

echo "== dotnet-consumers: net8.0, without and with a runtime identifier"
in_parallel publish-net8 "${publish[@]}" -o "$out/publish/net8" "$here/net8"
for rid in win-x86 win-x64 linux-x64; do
  in_parallel publish-net8-$rid "${publish[@]}" -r $rid -o "$out/publish/net8-$rid" "$here/net8"
done
echo "== dotnet-consumers: net48 for x86, x64 and AnyCPU"
for platform in x86 x64 AnyCPU; do
  in_parallel build-net48-$platform dotnet build --nologo -v quiet --no-restore -c Release -p:PlatformTarget=$platform \
    -p:QuelvixVariant=-$platform -o "$out/publish/net48-$platform" "$here/net48"
done
joined
layout "net8.0 without a runtime identifier" "$out/publish/net8" deps
for rid in win-x86 win-x64 linux-x64; do
  layout "net8.0 for $rid" "$out/publish/net8-$rid" beside $rid
done
# Built here, outside Windows: the Linux library lies beside them too, for Mono.
layout "net48 for x86" "$out/publish/net48-x86" beside win-x86 mono
layout "net48 for x64" "$out/publish/net48-x64" beside win-x64 mono
layout "net48 for AnyCPU" "$out/publish/net48-AnyCPU" bitness mono

# The .NET Framework outputs run the check program under Mono, which maps
# each DllImport by the assemblies' .dll.config files: those must land
# beside the assemblies too, or the kit's calls find no library.
for platform in x64 AnyCPU; do
  folder=net48-$platform rc=0
  (cd "$out/publish/$folder" && mono Net48Consumer.exe) >"$out/logs/run-$folder.log" 2>&1 || rc=$?
  sed "s/^/  $folder: /" "$out/logs/run-$folder.log"
  [ "$(tail -n 1 "$out/logs/run-$folder.log")" = "check passed" ] || rc=1
  result "the check program of $folder under Mono" $rc
done

# The Linux outputs run the check program: the host picks
# runtimes/linux-x64/native/ from the deps.json without a runtime
# identifier, the file beside the program with one.
for folder in net8 net8-linux-x64; do
  rc=0
  dotnet "$out/publish/$folder/Net8Consumer.dll" >"$out/logs/run-$folder.log" 2>&1 || rc=$?
  sed "s/^/  $folder: /" "$out/logs/run-$folder.log"
  expected=/$folder/runtimes/linux-x64/native/libQuelvix.so
  [ $folder = net8 ] || expected=/$folder/libQuelvix.so
  checked $folder libQuelvix.so "$expected" || rc=1
  result "the check program of $folder on Linux" $rc
done

echo "== dotnet-consumers: the self-contained Windows programs, for win-x86 and win-x64"
for program in windows-run check-run; do
  for rid in win-x86 win-x64; do
    in_parallel publish-$program-$rid "${publish[@]}" -r $rid -o "$out/publish/$program-$rid" "$here/$program"
  done
done
joined
# The Windows run's numbering of the library's returns: the tests' call_order.c, built for Windows.
for rid in win-x86 win-x64; do
  cc=$(mingw $rid)
  $cc -std=c99 -Wall -Wextra -Werror -O2 -shared -static -I"$top/include" -Wl,--kill-at \
    -o "$out/publish/windows-run-$rid/QuelvixCallOrder.dll" "$here/../tests/call_order.c"
done
for rid in win-x86 win-x64; do
  layout "the Windows run for $rid" "$out/publish/windows-run-$rid" beside $rid
  layout "the check program for $rid" "$out/publish/check-run-$rid" beside $rid
done

# Wine's loader maps an IL-only assembly (System.Runtime.dll, say) that
# the runtime loads as a module only through its own mscoree.dll, so that
# stays on here (without it: "mscoree.dll not found, IL-only binary
# System.Runtime.dll cannot be loaded"); the self-contained program never
# asks Wine's Mono for anything.
bash "$top/tests/windows/wine.sh" prepare "$out/wine-prefix" win64
# under_wine NAME PROGRAM [ARGUMENTS...]: runs PROGRAM with its output to a
# file (a wineserver that lingers would hold a pipe open), then shows it.
under_wine() {
  local name=$1 log=$out/logs/run-$1.log rc=0
  shift
  # A run takes seconds; the bound only keeps a hung one from holding up the rest.
  WINEPREFIX=$out/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=" \
    timeout 180 wine "$@" >"$log" 2>&1 </dev/null || rc=$?
  WINEPREFIX=$out/wine-prefix wineserver -k >/dev/null 2>&1 || true
  sed "s/^/  $name: /" "$log"
  return $rc
}
for rid in win-x86 win-x64; do
  rc=0
  under_wine windows-run-$rid "$out/publish/windows-run-$rid/WindowsRun.exe" || rc=$?
  result "the Windows run under Wine, $rid" $rc
  # The check program of the docs, as a user runs it on Windows.
  rc=0
  under_wine check-run-$rid "$out/publish/check-run-$rid/CheckRun.exe" || rc=$?
  checked check-run-$rid Quelvix.dll "\\check-run-$rid\\Quelvix.dll" || rc=1
  result "the check program under Wine, $rid" $rc
done

# The net8.0 programs are framework-dependent: under Wine they run on a
# .NET laid out from the runtime packs that the self-contained publishes
# restored (the framework and the host's resolver; .NET 10, to which they
# roll forward), started by launcher/dotnet_launch.c as `dotnet app.dll`
# starts them. Without a runtime identifier the host takes the folder of
# the process's own from the deps.json; with one, the DLL beside the program.
echo "== dotnet-consumers: the net8.0 programs under Wine"
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
mkdir -p "$out/dotnet"
for rid in win-x86 win-x64; do
  cc=$(mingw $rid)
  $cc -std=c99 -Wall -Wextra -Werror -municode -O2 -static -o "$out/dotnet/dotnet_launch-$rid.exe" "$here/launcher/dotnet_launch.c"
  pack=$(ls -d "$NUGET_PACKAGES/microsoft.netcore.app.runtime.$rid"/*/ 2>/dev/null | head -n 1 || true)
  [ -n "$pack" ] || fail "no runtime pack for $rid in $NUGET_PACKAGES"
  version=$(basename "$pack")
  root=$out/dotnet/$rid
  mkdir -p "$root/host/fxr/$version" "$root/shared/Microsoft.NETCore.App/$version"
  cp "$pack/runtimes/$rid/native/hostfxr.dll" "$root/host/fxr/$version/"
  cp "$pack/runtimes/$rid/lib/net10.0/"* "$pack/runtimes/$rid/native/"* "$root/shared/Microsoft.NETCore.App/$version/"
  for folder in net8 net8-$rid; do
    expected="\\$folder\\runtimes\\$rid\\native\\Quelvix.dll"
    [ $folder = net8 ] || expected="\\$folder\\Quelvix.dll"
    rc=0
    under_wine $folder-on-$rid "$out/dotnet/dotnet_launch-$rid.exe" "$(windows_path "$root")" \
      "$(windows_path "$root/host/fxr/$version/hostfxr.dll")" "$(windows_path "$out/publish/$folder/Net8Consumer.dll")" || rc=$?
    checked $folder-on-$rid Quelvix.dll "$expected" || rc=1
    result "the check program of $folder under Wine, $rid" $rc
  done
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
