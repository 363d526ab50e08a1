#!/usr/bin/env bash
# Packs the NuGet packages Quelvix.Net (the wrapper and Quelvix.dll) and
# Quelvix.Net.Testing (the simulated devices and QuelvixTestkit.dll), each
# with its native DLL under runtimes/win-x86/native/ and runtimes/win-x64/native/.
#   pack.sh VERSION BIN WIN_X86 WIN_X64 OUT
#     BIN       where the assemblies are
#     WIN_X86   the build of the 32-bit DLLs; WIN_X64 that of the 64-bit ones
#     OUT       where the .nupkg files go
# A bitness not built yet is left out of the packages, with a message.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=${1:?version} bin=${2:?assemblies} win_x86=${3:?32-bit build} win_x64=${4:?64-bit build} out=${5:?output}
mkdir -p "$out"

# pack ID NATIVE-DLL: stages the package's files as the nuspec names them,
# relative to the stage, and packs them.
pack() {
  local id=$1 dll=$2 stage=$out/stage/$1
  rm -rf "$stage"
  mkdir -p "$stage/lib/net45" "$stage/build"
  cp "$bin/$id.dll" "$bin/$id.xml" "$bin/$id.dll.config" "$stage/lib/net45/"
  # One set of copy rules serves both packages, each for its own DLL.
  # Property names with the package's id (dots made underscores) keep the
  # two packages' imports apart in one project.
  sed -e "s/@DLL@/$dll/g" -e "s/@ID@/${id//./_}/g" "$here/native.targets" >"$stage/build/$id.targets"
  cp "$here/README.md" "$stage/README.md"
  local arch dir
  for arch in x86 x64; do
    dir=$win_x86
    [ $arch = x64 ] && dir=$win_x64
    if [ -f "$dir/$dll" ]; then
      mkdir -p "$stage/runtimes/win-$arch/native"
      cp "$dir/$dll" "$stage/runtimes/win-$arch/native/"
    else
      echo "pack.sh: $id $version is packed WITHOUT runtimes/win-$arch/native/$dll: there is no $dir/$dll (build that bitness first)"
    fi
  done
  nuget pack "$here/$id.nuspec" -BasePath "$stage" -OutputDirectory "$out" -Properties version="$version" \
        -NoPackageAnalysis -NonInteractive -Verbosity quiet
  echo "pack.sh: $out/$id.$version.nupkg"
}

pack Quelvix.Net Quelvix.dll
pack Quelvix.Net.Testing QuelvixTestkit.dll
