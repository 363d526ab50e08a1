#!/usr/bin/env bash
# Builds Quelvix.Net and Quelvix.Net.Testing with the .NET SDK (dotnet build,
# for .NET Framework 4.5 and .NET Standard 2.0), runs their NUnit tests with
# dotnet test on the SDK's runtime against the Linux library of the host
# build, and packs the NuGet packages (dotnet pack) with the native
# libraries of every platform they serve.
#   bindings/dotnet/build.sh [--host-only] [--native DIR] [--win-x86 DIR] [--win-x64 DIR] [--out DIR]
#     --host-only  no packages: the assemblies and their tests on the host build alone
#     --native     where libquelvix.so is          (default build/host)
#     --win-x86    where the 32-bit DLLs are        (default build/windows)
#     --win-x64    where the 64-bit DLLs are        (default build/windows-x64)
#     --out        where everything goes            (default build/dotnet)
# Under OUT: feed/ the .nupkg files (a folder a nuget.config can name as a
# source), symbols/ the .snupkg files, native/linux-x64/ the Linux libraries
# under the names .NET probes for, out/ and obj/ the projects' outputs.
# The packages need both Windows builds: without one the script stops at
# once, naming the build and the command that makes it.
# Closes with the line "N passed, N failed" of the tests; exits nonzero when
# any test fails or any step does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
native=$top/build/host
win_x86=$top/build/windows
win_x64=$top/build/windows-x64
out=$top/build/dotnet
packages=yes
while [ $# -gt 0 ]; do
  case $1 in
    --host-only) packages=no; shift ;;
    --native) native=$2; shift 2 ;;
    --win-x86) win_x86=$2; shift 2 ;;
    --win-x64) win_x64=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "build.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

fail() { echo "build.sh: $*" >&2; exit 1; }
# Absolute paths: the tests run in another folder.
native=$(realpath -m "$native") win_x86=$(realpath -m "$win_x86") win_x64=$(realpath -m "$win_x64") out=$(realpath -m "$out")
command -v dotnet >/dev/null || fail "dotnet is missing: these builds need the .NET SDK 10 (docs/contributing.md says where it comes from)"
# Mono runs what the SDK's runtime cannot show: the net45 build on a
# .NET Framework runtime, and a packages.config project (xbuild, nuget).
for tool in cc strip mono; do
  command -v $tool >/dev/null || fail "$tool is missing (tools/install-deps.sh dotnet installs it)"
done
[ -f "$native/libquelvix.so" ] || fail "no libquelvix.so in $native: cmake --preset host && cmake --build --preset host"

# check_windows WIN_X86 WIN_X64: every Windows DLL of both packages, or one
# line naming the first that is missing and the build that makes it.
check_windows() {
  local arch dir preset dll
  for arch in x86 x64; do
    if [ $arch = x86 ]; then dir=$1 preset=windows; else dir=$2 preset=windows-x64; fi
    for dll in Quelvix.dll QuelvixTestkit.dll; do
      if [ ! -f "$dir/$dll" ]; then
        echo "build.sh: the packages need the win-$arch $dll, and $dir/$dll is not built:" \
             "cmake --preset $preset && cmake --build --preset $preset" >&2
        return 1
      fi
    done
  done
}
if [ $packages = yes ]; then
  check_windows "$win_x86" "$win_x64" || exit 1
  for tool in nuget xbuild sn; do
    command -v $tool >/dev/null || fail "$tool is missing (tools/install-deps.sh dotnet installs it)"
  done
else
  echo "build.sh: host only: no NuGet packages (without --host-only they need build/windows and build/windows-x64)"
fi

rm -rf "$out/feed" "$out/symbols" "$out/scratch" "$out/results" "$out/native"
mkdir -p "$out/native/linux-x64" "$out/scratch"

# The Linux library under the name .NET probes for DllImport("Quelvix"),
# without its debug information, as the Python wheel carries it; and
# libQuelvixTestkit.so, which .NET probes for DllImport("QuelvixTestkit"):
# no code of its own, it needs the library by its soname, so the kit's
# calls resolve in the library that Quelvix.Net has loaded already.
linux=$out/native/linux-x64
cp "$native/libquelvix.so" "$linux/libQuelvix.so"
strip --strip-debug "$linux/libQuelvix.so"
echo >"$out/scratch/empty.c"
cc -shared -o "$linux/libQuelvixTestkit.so" "$out/scratch/empty.c" -Wl,--no-as-needed -L"$linux" -l:libQuelvix.so

# For the tests alone: the library's ten functions passed on to it and each
# return numbered, so that the thread scenarios see which call the library
# let go first (tests/call_order.c).
mkdir -p "$out/native/tests"
cc -std=c99 -Wall -Werror -fPIC -shared -I"$top/include" -o "$out/native/tests/libQuelvixCallOrder.so" \
   "$here/tests/call_order.c" -Wl,--no-as-needed -L"$linux" -l:libQuelvix.so

# The kit's structs as the host C compiler lays them out, for the check of
# KitMethods' records (the same word size as the runtime of the tests).
cc -std=c99 -Wall -Werror -I"$top/include" -o "$out/scratch/kit_layout" "$here/tests/kit_layout.c"
"$out/scratch/kit_layout" >"$out/kit_layout.txt"

# The same properties for every step, so that each finds the others' output
# (from the environment, which MSBuild reads as properties: the dotnet
# command line takes a -p: value that ends in "dotnet" for a project).
export QuelvixOut=$out QuelvixWinX86=$win_x86 QuelvixWinX64=$win_x64
properties=(-c Release --nologo)
echo "== dotnet: assemblies (net45, netstandard2.0), examples, tests"
dotnet build "$here/tests/Quelvix.Net.Tests.csproj" "${properties[@]}"

if [ $packages = yes ]; then
  echo "== dotnet: packages"
  for id in Quelvix.Net Quelvix.Net.Testing; do
    dotnet pack "$here/$id/$id.csproj" --no-build "${properties[@]}"
  done
fi

echo "== dotnet: tests (dotnet test, net10.0)"
settings=(QUELVIX_DOTNET_SCRATCH="$out/scratch" QUELVIX_WIN_X86="$win_x86" QUELVIX_WIN_X64="$win_x64")
[ $packages = yes ] && settings+=(QUELVIX_DOTNET_PACKAGES="$out/feed")
status=0
env "${settings[@]}" dotnet test "$here/tests/Quelvix.Net.Tests.csproj" --no-build "${properties[@]}" \
    --logger "trx;LogFileName=TestResult.trx" --results-directory "$out/results" >"$out/test.log" 2>&1 || status=$?
cat "$out/test.log"
[ -f "$out/results/TestResult.trx" ] || fail "dotnet test wrote no TestResult.trx (exit $status)"
/usr/bin/python3 "$here/tests/summary.py" "$out/results/TestResult.trx" || status=1
exit $status
