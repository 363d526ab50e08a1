#!/usr/bin/env bash
# Runs every test: the host suite against the simulator, then both Windows
# builds of Quelvix.dll (x86 and x64) with their checks, run under Wine.
# Installs what is missing first.
# Both builds' ctest runs also check what an application developer gets: the
# header against Quelvix.def, the import libraries (linked and run under
# Wine), an install with a consumer project built against it, and the
# quelvix tool's commands and exit codes. Last, the Python package: its
# type check, its wheels and its pytest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install-deps.sh windows

echo "== host: core against the simulator"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

# The host suite again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and the concurrency tests under ThreadSanitizer; any report fails the run.
echo "== host: under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset host-asan -j "$jobs"

echo "== host: concurrency tests under ThreadSanitizer"
# ThreadSanitizer cannot map its shadow memory on kernels with wide address
# randomisation; without randomisation (setarch -R) it always can.
tsan=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan=(setarch "$(uname -m)" -R)
fi
cmake --preset host-tsan >/dev/null
cmake --build --preset host-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 "${tsan[@]}" ctest --preset host-tsan -j "$jobs"

# The shipped DLLs, 32-bit x86 and x86-64, each the same way: its export
# table, then the Windows runner under Wine of its own word size (export
# directory, stack bytes on x86, no device, the scenario suite through the
# test kit, real named pipes, vendor data below 4 GB on x64), the import
# libraries and the installed package. A Wine that cannot start fails the run.
for preset in windows windows-x64; do
  echo "== $preset: Quelvix.dll built by preset $preset, tested under Wine"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# ---- Python: the quelvix package (bindings/python, docs/python.md) ----
# Its type check, its wheels (the Linux one from build/host, the Windows ones
# from the Windows builds, each skipped with a message while not built), and
# its pytest suite on build/host/libquelvix.so, which also installs the Linux
# wheel into a fresh virtual environment without network and runs an example.
echo "== python: the quelvix package on libquelvix.so, and its wheels"
(cd bindings/python && /usr/bin/python3 -m mypy --strict --cache-dir ../../build/python/mypy-cache quelvix)
tools/python-wheels.sh --out build/python/wheels
QUELVIX_LIBRARY="$PWD/build/host/libquelvix.so" QUELVIX_WHEELS="$PWD/build/python/wheels" \
  /usr/bin/python3 -m pytest -p no:cacheprovider bindings/python/tests
