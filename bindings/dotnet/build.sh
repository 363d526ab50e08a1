#!/usr/bin/env bash
# Builds Quelvix.Net and Quelvix.Net.Testing with Mono's mcs, runs their
# NUnit tests and the examples under Mono against the Linux shared library,
# and packs the NuGet packages with the Windows DLLs there are.
#   bindings/dotnet/build.sh [--native DIR] [--win-x86 DIR] [--win-x64 DIR] [--out DIR]
#     --native   where libquelvix.so is          (default build/host)
#     --win-x86  where the 32-bit DLLs are        (default build/windows)
#     --win-x64  where the 64-bit DLLs are        (default build/windows-x64)
#     --out      where everything goes            (default build/dotnet)
# Closes with the line "N passed, N failed" of the tests; exits nonzero when
# any test fails or any step does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
native=$top/build/host
win_x86=$top/build/windows
win_x64=$top/build/windows-x64
out=$top/build/dotnet
while [ $# -gt 0 ]; do
  case $1 in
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
for tool in mcs mono nunit-console nuget xbuild cc; do
  command -v $tool >/dev/null || fail "$tool is missing (tools/install-deps.sh dotnet installs it)"
done
[ -f "$native/libquelvix.so" ] || fail "no libquelvix.so in $native (build the host preset first)"

bin=$out/bin
rm -rf "$out"
mkdir -p "$bin" "$out/obj"

# The version of the project, for the assemblies and the packages.
version=$(sed -n 's/^project(Quelvix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $top/CMakeLists.txt"
cat >"$out/obj/Version.cs" <<CS
[assembly: System.Reflection.AssemblyVersion("$version.0")]
[assembly: System.Reflection.AssemblyFileVersion("$version.0")]
[assembly: System.Reflection.AssemblyInformationalVersion("$version")]
CS

# net45: the reference assemblies of .NET Framework 4.5, so that the
# assemblies run on every .NET Framework from 4.5 on, and on Mono.
nunit=/usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll
csc() { mcs -sdk:4.5-api -langversion:7.2 -warnaserror+ -nologo "$@"; }

echo "== dotnet: assemblies"
csc -target:library -unsafe -out:"$bin/Quelvix.Net.dll" -doc:"$bin/Quelvix.Net.xml" \
    "$here"/Quelvix.Net/*.cs "$out/obj/Version.cs"
cp "$here/Quelvix.Net/Quelvix.Net.dll.config" "$bin/"
csc -target:library -unsafe -r:"$bin/Quelvix.Net.dll" -out:"$bin/Quelvix.Net.Testing.dll" \
    -doc:"$bin/Quelvix.Net.Testing.xml" "$here"/Quelvix.Net.Testing/*.cs "$out/obj/Version.cs"
cp "$here/Quelvix.Net.Testing/Quelvix.Net.Testing.dll.config" "$bin/"
cp "$native/libquelvix.so" "$bin/"

echo "== dotnet: examples"
csc -target:exe -r:"$bin/Quelvix.Net.dll" -r:"$bin/Quelvix.Net.Testing.dll" \
    -out:"$bin/FirstReadWrite.exe" "$here/examples/FirstReadWrite.cs"
csc -target:exe -r:"$bin/Quelvix.Net.dll" -r:"$bin/Quelvix.Net.Testing.dll" \
    -out:"$bin/QuelvixCheck.exe" "$here/examples/QuelvixCheck.cs"

echo "== dotnet: packages"
"$here/package/pack.sh" "$version" "$bin" "$win_x86" "$win_x64" "$out/packages"

echo "== dotnet: tests under Mono"
# The kit's structs as the host C compiler lays them out, for the check of
# KitMethods' records (the same word size as the Mono that runs the tests).
cc -std=c99 -Wall -Werror -I"$top/include" -o "$out/obj/kit_layout" "$here/tests/kit_layout.c"
"$out/obj/kit_layout" >"$out/kit_layout.txt"
csc -target:library -r:"$bin/Quelvix.Net.dll" -r:"$bin/Quelvix.Net.Testing.dll" -r:"$nunit" \
    -r:System.IO.Compression.dll -r:System.IO.Compression.FileSystem.dll \
    -out:"$bin/Quelvix.Net.Tests.dll" "$here"/tests/*.cs "$here/examples/ScannerTests.cs"
# -noshadow: the tests run from bin/, where the dllmap and libquelvix.so are.
status=0
(cd "$out" && QUELVIX_DOTNET_PACKAGES="$out/packages" QUELVIX_WIN_X86="$win_x86" QUELVIX_WIN_X64="$win_x64" \
   QUELVIX_DOTNET_SCRATCH="$out/scratch" QUELVIX_HEADER="$top/include/quelvix.h" \
   QUELVIX_KIT_HEADER="$top/include/quelvix_kit.h" QUELVIX_KIT_LAYOUT="$out/kit_layout.txt" \
   QUELVIX_THREAD_SCENARIOS="$top/bindings/shared/thread_scenarios.txt" \
   nunit-console -nologo -noshadow -labels -xml="$out/TestResult.xml" "$bin/Quelvix.Net.Tests.dll") \
   >"$out/nunit.log" 2>&1 || status=$?
cat "$out/nunit.log"
[ -f "$out/TestResult.xml" ] || fail "nunit-console wrote no TestResult.xml (exit $status)"
/usr/bin/python3 "$here/tests/summary.py" "$out/TestResult.xml" || status=1
exit $status
