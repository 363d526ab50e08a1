#!/usr/bin/env bash
# The programs of tests/run that need more than a build: the Python
# station script on the quelvix package, and the .NET program on
# Quelvix.Net on the .NET SDK's runtime, each run by `quelvix run` alone (round_trip.sh):
# recorded on simulated devices, checked, replayed with the same output,
# and replayed from a copy with one byte of a write changed (exit code 7,
# the recording's file and line named).
#   programs.sh HOST DOTNET WORK
#     HOST    the host build (quelvix, quelvix-check-recording, libquelvix.so)
#     DOTNET  the output folder of bindings/dotnet/build.sh (build/dotnet): the
#             netstandard2.0 Quelvix.Net.dll and native/linux-x64/libQuelvix.so
#     WORK    a folder for the runs
# A Python process is named for its interpreter's executable (python3.11:
# /proc/self/exe), a .NET one run by its own launcher for that, in lower
# case (station).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
host=$(realpath "${1:?host build}") dotnet=$(realpath "${2:?Quelvix.Net folder}") work=$(realpath -m "${3:?work folder}")
fail() { echo "programs.sh: $*" >&2; exit 1; }
[ -x "$host/quelvix" ] || fail "no quelvix in $host: cmake --build --preset host"
assembly=$dotnet/out/Quelvix.Net/Release/netstandard2.0/Quelvix.Net.dll library=$dotnet/native/linux-x64/libQuelvix.so
[ -f "$assembly" ] && [ -f "$library" ] || fail "no Quelvix.Net.dll or libQuelvix.so in $dotnet: bindings/dotnet/build.sh builds them"
command -v dotnet >/dev/null || fail "dotnet is missing: the .NET program needs the .NET SDK 10"
mkdir -p "$work"

echo "== run: the Python station script"
PYTHONPATH="$top/bindings/python" QUELVIX_LIBRARY="$host/libquelvix.so" \
  "$here/round_trip.sh" "$work/python" 2 '^0001-python3[.0-9]*\.qvrec$' "$host/quelvix" "$host/quelvix-check-recording" \
  -- /usr/bin/python3 "$here/station.py"

echo "== run: the .NET program"
# A console project of its own that references the built assembly, with
# the Linux library beside the program, as an application is deployed;
# run by its launcher, as a user runs it.
program=$work/dotnet-program
rm -rf "$program"
mkdir -p "$program"
cat >"$program/Station.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net10.0</TargetFramework>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
    <EnableDefaultCompileItems>false</EnableDefaultCompileItems>
  </PropertyGroup>
  <ItemGroup>
    <Compile Include="$here/Station.cs" />
    <Reference Include="Quelvix.Net" HintPath="$assembly" />
    <None Include="$library" CopyToOutputDirectory="PreserveNewest" />
  </ItemGroup>
</Project>
XML
dotnet build "$program/Station.csproj" -c Release --nologo -v:q -o "$program/bin" >"$program/build.log" 2>&1 \
  || { cat "$program/build.log"; fail "the .NET program did not build"; }
"$here/round_trip.sh" "$work/dotnet" 2 '^0001-station\.qvrec$' "$host/quelvix" "$host/quelvix-check-recording" \
  -- "$program/bin/Station"
