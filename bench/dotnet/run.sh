#!/usr/bin/env bash
# Builds the .NET call-cost benchmarks (bench/dotnet) and runs them on the
# .NET SDK's runtime against the host build's libquelvix.so, copied as
# libQuelvix.so with the test kit's libQuelvixTestkit.so beside it, as
# bindings/dotnet/build.sh makes them. Arguments go to BenchmarkDotNet;
#   bench/dotnet/run.sh                    every pair, BenchmarkDotNet's default job
#   bench/dotnet/run.sh --dry              one quick pass: that every benchmark runs
#   bench/dotnet/run.sh --filter '*Hold*'  some of them
# QUELVIX_NATIVE chooses the folder of libquelvix.so (default build/host).
# The report is in build/dotnet-bench/results (Markdown and CSV).
set -euo pipefail
cd "$(dirname "$0")/../.."
native=$(realpath "${QUELVIX_NATIVE:-build/host}")
out=$PWD/build/dotnet-bench
[ -f "$native/libquelvix.so" ] || { echo "run.sh: no libquelvix.so in $native: cmake --preset host && cmake --build --preset host" >&2; exit 1; }
mkdir -p "$out/native"
cp "$native/libquelvix.so" "$out/native/libQuelvix.so"
echo 'void quelvix_testkit_shim(void) {}' >"$out/native/empty.c"
cc -shared -o "$out/native/libQuelvixTestkit.so" "$out/native/empty.c" -Wl,--no-as-needed \
  -L"$out/native" -l:libQuelvix.so -Wl,-rpath,'$ORIGIN'
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
dotnet build bench/dotnet/Quelvix.Bench.csproj -c Release -nologo -v quiet >&2
cd "$out"
LD_LIBRARY_PATH="$out/native${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  dotnet "$out/bin/Release/net10.0/Quelvix.Bench.dll" --artifacts "$out" "$@"
