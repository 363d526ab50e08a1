#!/usr/bin/env bash
# Builds Quelvix.Net and Quelvix.Net.Testing with Mono's mcs, for
# .NET Framework 4.5 and for .NET Standard 2.0, runs their NUnit tests and
# the examples under Mono against the Linux shared library, and packs the
# NuGet packages with the native libraries of every platform they serve.
#   bindings/dotnet/build.sh [--host-only] [--native DIR] [--win-x86 DIR] [--win-x64 DIR] [--out DIR]
#     --host-only  no packages: the assemblies and their tests on the host build alone
#     --native     where libquelvix.so is          (default build/host)
#     --win-x86    where the 32-bit DLLs are        (default build/windows)
#     --win-x64    where the 64-bit DLLs are        (default build/windows-x64)
#     --out        where everything goes            (default build/dotnet)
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
for tool in mcs mono nunit-console nuget xbuild sn cc; do
  command -v $tool >/dev/null || fail "$tool is missing (tools/install-deps.sh dotnet installs it)"
done
cecil=$(ls /usr/lib/mono/gac/Mono.Cecil/0.11.*/Mono.Cecil.dll 2>/dev/null | head -n 1)
[ -n "$cecil" ] || fail "Mono.Cecil 0.11 is missing (tools/install-deps.sh dotnet installs libmono-cecil-private-cil)"
facade=/usr/lib/mono/4.7.2-api/Facades/netstandard.dll
[ -f "$facade" ] || fail "$facade is missing (tools/install-deps.sh dotnet installs mono-devel)"
[ -f "$native/libquelvix.so" ] || fail "no libquelvix.so in $native: cmake --preset host && cmake --build --preset host"
if [ $packages = yes ]; then
  "$here/package/pack.sh" --check "$win_x86" "$win_x64" || exit 1
else
  echo "build.sh: host only: no NuGet packages (without --host-only they need build/windows and build/windows-x64)"
fi

bin=$out/bin
rm -rf "$out"
mkdir -p "$bin/netstandard2.0" "$out/obj"

# The version of the project, for the assemblies and the packages; the
# names and the copyright the Windows DLLs' version resources give.
version=$(sed -n 's/^project(Quelvix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $top/CMakeLists.txt"
fact() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$top/cmake/version.cmake"; }
copyright=$(fact QUELVIX_LEGAL_COPYRIGHT) company=$(fact QUELVIX_COMPANY_NAME)
[ -n "$copyright" ] && [ -n "$company" ] || fail "no copyright or company name in $top/cmake/version.cmake"
cat >"$out/obj/Version.cs" <<CS
[assembly: System.Reflection.AssemblyVersion("$version.0")]
[assembly: System.Reflection.AssemblyFileVersion("$version.0")]
[assembly: System.Reflection.AssemblyInformationalVersion("$version")]
[assembly: System.Reflection.AssemblyCompany("$company")]
[assembly: System.Reflection.AssemblyCopyright("$copyright")]
CS
cat >"$out/obj/net45.cs" <<'CS'
[assembly: System.Runtime.Versioning.TargetFramework(".NETFramework,Version=v4.5", FrameworkDisplayName = ".NET Framework 4.5")]
CS
cat >"$out/obj/netstandard2.0.cs" <<'CS'
[assembly: System.Runtime.Versioning.TargetFramework(".NETStandard,Version=v2.0", FrameworkDisplayName = "")]
CS

# The reference assemblies of .NET Framework 4.5, so that the assemblies
# run on every .NET Framework from 4.5 on, and on Mono; strong-named with
# the key in this folder (the public key is in Quelvix.Net/AssemblyInfo.cs).
# -debug writes Mono's .mdb beside each: mcs makes no portable PDB.
nunit=/usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll
csc() { mcs -sdk:4.5-api -langversion:7.2 -warnaserror+ -nologo "$@"; }
library() { csc -target:library -unsafe -debug -keyfile:"$here/Quelvix.snk" "$@"; }

# assembly ID DIR FLAVOUR [REFERENCE]: compiles ID from its folder into DIR,
# for FLAVOUR (net45, or netstandard2.0: compiled the same way, then its
# framework references retargeted to netstandard and signed again). Both
# flavours compile against the net45 Quelvix.Net.dll: the same identity
# and surface, and mcs resolves its framework types.
assembly() {
  local id=$1 dir=$2 flavour=$3 refs=()
  [ $# -gt 3 ] && refs=(-r:"$4")
  local to=$dir
  [ $flavour = netstandard2.0 ] && to=$out/obj
  library "${refs[@]}" -out:"$to/$id.dll" -doc:"$dir/$id.xml" \
          "$here/$id"/*.cs "$out/obj/Version.cs" "$out/obj/$flavour.cs"
  if [ $flavour = netstandard2.0 ]; then
    MONO_PATH=$(dirname "$cecil") mono "$out/obj/Retarget.exe" "$to/$id.dll" "$facade" "$dir/$id.dll"
    cp "$to/$id.dll.mdb" "$dir/"
    sn -q -R "$dir/$id.dll" "$here/Quelvix.snk" >/dev/null
  fi
  cp "$here/$id/$id.dll.config" "$dir/"
}

echo "== dotnet: assemblies (net45, netstandard2.0)"
csc -target:exe -r:"$cecil" -out:"$out/obj/Retarget.exe" "$here/package/Retarget.cs"
assembly Quelvix.Net "$bin" net45
assembly Quelvix.Net.Testing "$bin" net45 "$bin/Quelvix.Net.dll"
assembly Quelvix.Net "$bin/netstandard2.0" netstandard2.0
assembly Quelvix.Net.Testing "$bin/netstandard2.0" netstandard2.0 "$bin/Quelvix.Net.dll"

# The Linux library under the name .NET probes for DllImport("Quelvix"),
# without its debug information, as the Python wheel carries it; and
# libQuelvixTestkit.so, which .NET probes for DllImport("QuelvixTestkit"):
# no code of its own, it needs the library by its soname, so the kit's
# calls resolve in the library that Quelvix.Net has loaded already.
cp "$native/libquelvix.so" "$bin/libQuelvix.so"
strip --strip-debug "$bin/libQuelvix.so"
echo >"$out/obj/empty.c"
cc -shared -o "$bin/libQuelvixTestkit.so" "$out/obj/empty.c" -Wl,--no-as-needed -L"$bin" -l:libQuelvix.so
for f in libQuelvix.so libQuelvixTestkit.so; do cp "$bin/$f" "$bin/netstandard2.0/"; done

echo "== dotnet: examples"
# An example beside the assemblies of one flavour, compiled against the
# net45 ones as any program is against the assemblies' surface.
example() {
  local dir=$1 name=$2
  csc -target:exe -debug -r:"$bin/Quelvix.Net.dll" -r:"$bin/Quelvix.Net.Testing.dll" \
      -out:"$dir/$name.exe" "$here/examples/$name.cs"
}
example "$bin" FirstReadWrite
example "$bin" QuelvixCheck
example "$bin/netstandard2.0" QuelvixCheck

if [ $packages = yes ]; then
  echo "== dotnet: packages"
  "$here/package/pack.sh" "$version" "$bin" "$win_x86" "$win_x64" "$out/packages"
fi

echo "== dotnet: tests under Mono"
# The kit's structs as the host C compiler lays them out, for the check of
# KitMethods' records (the same word size as the Mono that runs the tests).
cc -std=c99 -Wall -Werror -I"$top/include" -o "$out/obj/kit_layout" "$here/tests/kit_layout.c"
"$out/obj/kit_layout" >"$out/kit_layout.txt"
# Signed with the assemblies' key: they show their internals to it by that key.
csc -target:library -keyfile:"$here/Quelvix.snk" -r:"$bin/Quelvix.Net.dll" -r:"$bin/Quelvix.Net.Testing.dll" -r:"$nunit" \
    -r:System.IO.Compression.dll -r:System.IO.Compression.FileSystem.dll -r:System.Xml.Linq.dll \
    -r:"$cecil" -out:"$bin/Quelvix.Net.Tests.dll" "$here"/tests/*.cs "$here/examples/ScannerTests.cs"
cp "$cecil" "$bin/"
# -noshadow: the tests run from bin/, where the dllmap and libQuelvix.so are.
settings=(QUELVIX_DOTNET_SCRATCH="$out/scratch" QUELVIX_HEADER="$top/include/quelvix.h"
          QUELVIX_KIT_HEADER="$top/include/quelvix_kit.h" QUELVIX_KIT_LAYOUT="$out/kit_layout.txt"
          QUELVIX_THREAD_SCENARIOS="$top/bindings/shared/thread_scenarios.txt"
          QUELVIX_WIN_X86="$win_x86" QUELVIX_WIN_X64="$win_x64" QUELVIX_SOURCE="$top")
[ $packages = yes ] && settings+=(QUELVIX_DOTNET_PACKAGES="$out/packages")
status=0
(cd "$out" && env "${settings[@]}" \
   nunit-console -nologo -noshadow -labels -xml="$out/TestResult.xml" "$bin/Quelvix.Net.Tests.dll") \
   >"$out/nunit.log" 2>&1 || status=$?
cat "$out/nunit.log"
[ -f "$out/TestResult.xml" ] || fail "nunit-console wrote no TestResult.xml (exit $status)"
/usr/bin/python3 "$here/tests/summary.py" "$out/TestResult.xml" || status=1
exit $status
