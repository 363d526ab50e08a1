#!/usr/bin/env bash
# Runs every test: the host suite against the simulator, then the Windows
# build of Quelvix.dll with its checks, run under Wine. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install-deps.sh windows

echo "== host: core against the simulator"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

# The shipped DLL: its export table, then the Windows runner under Wine
# (export directory, stack bytes, no device, the scenario suite through the
# test kit, real named pipes). A Wine that cannot start fails the run.
echo "== windows: Quelvix.dll for 32-bit x86, tested under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
