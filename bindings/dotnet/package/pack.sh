#!/usr/bin/env bash
# Packs the NuGet packages Quelvix.Net (the wrapper and Quelvix.dll) and
# Quelvix.Net.Testing (the simulated devices and QuelvixTestkit.dll), each
# with lib/net45/ and lib/netstandard2.0/, its native library under
# runtimes/win-x86/native/, runtimes/win-x64/native/ and
# runtimes/linux-x64/native/, and a symbols package with the debug files.
#   pack.sh VERSION BIN WIN_X86 WIN_X64 OUT
#     BIN       where the assemblies and the Linux libraries are
#     WIN_X86   the build of the 32-bit DLLs; WIN_X64 that of the 64-bit ones
#     OUT       where the .nupkg files go
#   pack.sh --check WIN_X86 WIN_X64
#     only checks that both Windows builds are there
# A package is never made without all its native files: a Windows build
# that is missing stops it with one line naming the build and its command.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)

# check WIN_X86 WIN_X64: both builds' DLLs, or one line on the first missing.
check() {
  local arch dir preset dll
  for arch in x86 x64; do
    if [ $arch = x86 ]; then dir=$1 preset=windows; else dir=$2 preset=windows-x64; fi
    for dll in Quelvix.dll QuelvixTestkit.dll; do
      if [ ! -f "$dir/$dll" ]; then
        echo "pack.sh: the packages need the win-$arch $dll, and $dir/$dll is not built:" \
             "cmake --preset $preset && cmake --build --preset $preset" >&2
        return 1
      fi
    done
  done
}
if [ "${1:-}" = --check ]; then
  check "${2:?32-bit build}" "${3:?64-bit build}"
  exit
fi

version=${1:?version} bin=${2:?assemblies} win_x86=${3:?32-bit build} win_x64=${4:?64-bit build} out=${5:?output}
check "$win_x86" "$win_x64"
for f in libQuelvix.so libQuelvixTestkit.so; do
  [ -f "$bin/$f" ] || { echo "pack.sh: no $bin/$f: bindings/dotnet/build.sh makes it" >&2; exit 1; }
done
mkdir -p "$out"

# pack ID DLL SO: stages the package's files as the nuspec names them and
# writes the package and its symbols package.
pack() {
  local id=$1 dll=$2 so=$3 stage=$out/stage/$1 symbols=$out/stage/$1.symbols flavour
  rm -rf "$stage" "$symbols"
  for flavour in net45 netstandard2.0; do
    local from=$bin
    [ $flavour = netstandard2.0 ] && from=$bin/netstandard2.0
    mkdir -p "$stage/lib/$flavour" "$symbols/lib/$flavour"
    cp "$from/$id.dll" "$from/$id.xml" "$from/$id.dll.config" "$stage/lib/$flavour/"
    cp "$from/$id.dll" "$from/$id.dll.mdb" "$symbols/lib/$flavour/"
  done
  # The sources the debug files name, for a debugger to show.
  mkdir -p "$symbols/src/$id"
  cp "$top/bindings/dotnet/$id"/*.cs "$symbols/src/$id/"
  mkdir -p "$stage/build" "$stage/runtimes/win-x86/native" "$stage/runtimes/win-x64/native" "$stage/runtimes/linux-x64/native"
  # One set of copy rules serves both packages, each for its own library.
  # Property names with the package's id (dots made underscores) keep the
  # two packages' imports apart in one project.
  sed -e "s/@DLL@/$dll/g" -e "s/@SO@/$so/g" -e "s/@ID@/${id//./_}/g" "$here/native.targets" >"$stage/build/$id.targets"
  cp "$win_x86/$dll" "$stage/runtimes/win-x86/native/"
  cp "$win_x64/$dll" "$stage/runtimes/win-x64/native/"
  cp "$bin/$so" "$stage/runtimes/linux-x64/native/"
  cp "$here/README.md" "$stage/README.md"
  cp "$here/README.md" "$symbols/README.md"
  /usr/bin/python3 "$here/nupkg.py" --nuspec "$here/$id.nuspec" --stage "$stage" --version "$version" \
                   --top "$top" --out "$out/$id.$version.nupkg"
  /usr/bin/python3 "$here/nupkg.py" --nuspec "$here/$id.nuspec" --stage "$symbols" --version "$version" \
                   --top "$top" --out "$out/$id.$version.symbols.nupkg"
  echo "pack.sh: $out/$id.$version.nupkg, and its .symbols.nupkg"
}

pack Quelvix.Net Quelvix.dll libQuelvix.so
pack Quelvix.Net.Testing QuelvixTestkit.dll libQuelvixTestkit.so
