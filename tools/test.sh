#!/usr/bin/env bash
# Runs every test: the host suite against the simulator, then both Windows
# builds of Quelvix.dll (x86 and x64) with their checks, run under Wine.
# Installs what is missing first.
# Both builds' ctest runs also check what an application developer gets: the
# header against Quelvix.def, the import libraries (linked and run under
# Wine), an install with a consumer project built against it, the examples,
# and the quelvix tool's commands and exit codes. Last, the Python package:
# its type check, its wheels and its pytest suite; and the .NET assemblies:
# their NUnit tests and their NuGet packages, and projects of every kind
# restored from those, the Windows ones run under Wine; then the Python and
# .NET programs under `quelvix run`; and the library's own cost beside its
# bare twins (tools/cost.sh).
#
# The run is made of parts, each registered by name with `part NAME
# COMMAND...` and run in turn; a part stops at its first failing command
# (set -e within it), the next part runs anyway, and the run ends with one
# summary of the parts that passed and failed, then "N passed, N failed"
# alone on the last line. The script fails when any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

passed=()
failed=()
part() {
  local name=$1
  shift
  echo "== $name"
  local rc=0
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then
    passed+=("$name")
  else
    failed+=("$name")
    echo "== $name: FAILED (exit code $rc)"
  fi
}

summary() {
  local ok=${passed[*]:-none} bad=${failed[*]:-none}
  echo "== summary: passed: ${ok// /, }; failed: ${bad// /, }"
  echo "${#passed[@]} passed, ${#failed[@]} failed"
  [ ${#failed[@]} -eq 0 ]
}

# The host suite: core against the simulator.
host() {
  cmake --preset host >/dev/null
  cmake --build --preset host -j "$jobs"
  ctest --preset host -j "$jobs"
}

# The host suite again under AddressSanitizer with UndefinedBehaviorSanitizer;
# any report fails the run.
host_asan() {
  cmake --preset host-asan >/dev/null
  cmake --build --preset host-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset host-asan -j "$jobs"
}

# The concurrency tests under ThreadSanitizer. ThreadSanitizer cannot map
# its shadow memory on kernels with wide address randomisation; without
# randomisation (setarch -R) it always can.
host_tsan() {
  local tsan=()
  if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    tsan=(setarch "$(uname -m)" -R)
  fi
  cmake --preset host-tsan >/dev/null
  cmake --build --preset host-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 "${tsan[@]}" ctest --preset host-tsan -j "$jobs"
}

# A shipped DLL, 32-bit x86 (preset windows) or x86-64 (preset windows-x64),
# each the same way: its export table, then the Windows runner under Wine of
# its own word size (export directory, stack bytes on x86, no device, the
# scenario suite through the test kit, real named pipes, vendor data below
# 4 GB on x64), the tool and the package. A Wine that cannot start fails the run.
windows() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

# The Python package (bindings/python, docs/python.md): its type check, its
# wheels (the Linux one from build/host, the Windows ones from the Windows
# builds above; all three are required), and its pytest suite on
# build/host/libquelvix.so, which reads every wheel's metadata back and also
# installs the Linux wheel into a fresh virtual environment without network
# and runs an example.
python() {
  /usr/bin/python3 bindings/shared/generate.py --check
  (cd bindings/python && /usr/bin/python3 -m mypy --strict --cache-dir ../../build/python/mypy-cache quelvix)
  tools/python-wheels.sh --out build/python/wheels
  QUELVIX_LIBRARY="$PWD/build/host/libquelvix.so" QUELVIX_WHEELS="$PWD/build/python/wheels" \
    /usr/bin/python3 -m pytest -p no:cacheprovider bindings/python/tests
  # The call-cost benchmark, a few calls of one round: that it runs; no figure is checked.
  QUELVIX_LIBRARY="$PWD/build/host/libquelvix.so" /usr/bin/python3 bindings/python/bench/call_cost.py --calls 20 --rounds 1 >/dev/null
}

# ---- .NET: Quelvix.Net and Quelvix.Net.Testing (bindings/dotnet, docs/dotnet.md) ----
# Both assemblies built with the .NET SDK (net45 and netstandard2.0), their
# NUnit tests and examples run by dotnet test on the SDK's runtime (net10.0)
# against the Linux shared library of the host build, the net45 build and a
# packages.config project under Mono, and the NuGet packages made by dotnet
# pack with the Windows DLLs built above and the Linux library (all
# required) into build/dotnet/feed, read back as NuGet resolves them. Its
# own closing line is "N passed, N failed" of its tests. Then the same
# with --host-only and empty folders for the Windows builds, as on a clone
# that has the host build alone: its own tests pass there too.
dotnet_binding() {
  bindings/dotnet/build.sh --native build/host --win-x86 build/windows --win-x64 build/windows-x64
  mkdir -p build/dotnet-host-only/no-windows
  bindings/dotnet/build.sh --host-only --native build/host --win-x86 build/dotnet-host-only/no-windows \
    --win-x64 build/dotnet-host-only/no-windows --out build/dotnet-host-only/out
  # The call-cost benchmarks, one quick pass: that they build and run; no figure is checked.
  bench/dotnet/run.sh --dry >/dev/null
}

# The packages as .NET projects take them (bindings/dotnet/consumers/check.sh,
# docs/dotnet.md "What runs where"), restored by PackageReference from the
# feed the dotnet part packed: net8.0 programs published without and with a
# runtime identifier and net48 ones built for x86, x64 and AnyCPU, each
# output's native files held to one library per process of its machine; and
# a self-contained net10.0 program for win-x86 and win-x64 run under Wine of
# a prefix of its own through the test kit (the shared thread scenarios, a
# record/replay round trip, the DLLs' machine and imports). Its own closing
# line is "N passed, N failed" of its checks.
dotnet_consumers() {
  bindings/dotnet/consumers/check.sh --feed build/dotnet/feed
}

# Whole programs under `quelvix run` that need the package or the .NET SDK
# (tests/run/programs.sh): the Python station script and the .NET program,
# each recorded on simulated devices, replayed with the same output, and
# replayed from a recording with a changed byte (exit code 7, its line
# named). The C programs and the tool's sessions under `quelvix run` are
# ctest cases of the host and both Windows parts; the .NET program runs on
# the Quelvix.Net.dll the dotnet part builds (build/dotnet), in a console
# project of its own on the SDK's runtime.
run_programs() {
  tests/run/programs.sh build/host build/dotnet build/run
}

# The library's own cost beside its bare twins (tools/cost.sh), with no
# run joined (QUELVIX_RUN_DIR unset): instruction counts, the same from
# run to run, so its bound of 1.05 holds as a test does.
dormant_cost() {
  env -u QUELVIX_RUN_DIR tools/cost.sh
}

tools/install-deps.sh windows

part host host
part host-asan host_asan
part host-tsan host_tsan
part windows windows windows
part windows-x64 windows windows-x64
part python python
part dotnet dotnet_binding
part dotnet-consumers dotnet_consumers
part run run_programs
part cost dormant_cost

summary
