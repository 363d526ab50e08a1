#!/usr/bin/env bash
# Installs what building and testing Quelvix needs on Debian 12, and only
# what is missing. Needs root (or sudo) for apt-get.
#   tools/install-deps.sh host      compiler, CMake, Ninja, GoogleTest, Google Benchmark, valgrind, strace, Python,
#                                   Chromium
#   tools/install-deps.sh windows   the above, MinGW-w64 for i686 and x86-64, Wine (32- and 64-bit),
#                                   LLVM, clang and lld, and Mono for the .NET binding
#   tools/install-deps.sh dotnet    the host packages, and Mono for the .NET binding
# The .NET binding is built with the .NET SDK 10 (dotnet), which comes with
# the machine, not from Debian: the script says so when it is missing.
set -euo pipefail
want=${1:-windows}

# valgrind: callgrind and its callgrind.h, for the instruction counts of tools/cost.sh;
# strace: the tool's test that its file of read -o reaches the disk before it replaces the old one;
# clang and its libFuzzer runtime: the bounded run of the recording loader's fuzzer
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind strace clang libclang-rt-14-dev)
# The Python package: its tests (with a time limit per test, so that a
# deadlock fails the run), its type check, its wheels (built without
# isolation) and the virtual environment the Linux wheel is installed into
packages+=(python3 python3-pytest python3-pytest-timeout python3-mypy python3-build python3-wheel python3-setuptools python3-venv)
# chromium: the headless browser that loads the recording checker's picture
# of a recording and takes its screenshot
packages+=(chromium)
if [ "$want" = windows ]; then
  # llvm: llvm-dlltool for the import libraries; clang, lld: the MSVC-mode checks;
  # wine64: the loader of 64-bit programs, for the x64 build's tests
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32 wine64 llvm clang lld)
fi
if [ "$want" = windows ] || [ "$want" = dotnet ]; then
  # The .NET binding (bindings/dotnet) is built and tested with the .NET
  # SDK; its tests use Mono for what that runtime cannot show: the net45
  # build on a .NET Framework runtime (mono), a packages.config project
  # (nuget installs the package, xbuild and mcs build it against the 4.5
  # reference assemblies of mono-devel) and the check of the assemblies'
  # strong-name signatures (sn, also mono-devel).
  packages+=(mono-mcs mono-devel mono-xbuild nuget)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

# The .NET SDK is not a Debian package: say at once when it is not there,
# and what runs without it.
if [ "$want" = windows ] || [ "$want" = dotnet ]; then
  if ! command -v dotnet >/dev/null; then
    echo "install-deps: dotnet is missing: the .NET binding needs the .NET SDK 10, which this script does not" \
         "install (docs/contributing.md); without it run the other parts of tools/test.sh" >&2
  fi
fi

if [ "$want" = windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture for wine32"
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  arch_p=$p
  [ "$p" = wine32 ] && arch_p=wine32:i386
  dpkg-query -W -f='${Status}' "$arch_p" 2>/dev/null | grep -q "install ok installed" || missing+=("$arch_p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything for '$want' is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
