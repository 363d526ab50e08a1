#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/): each export beside its bare twin,
# wake-up latency, thread throughput, allocations per call. Arguments go to
# the benchmark binaries, e.g.
#   tools/bench.sh --benchmark_format=json
#   tools/bench.sh --benchmark_filter='Multi_Init' --benchmark_repetitions=5
# BENCH_BUILD_DIR chooses the build folder (default build/bench).
#
# --benchmark_min_time takes a plain number of seconds in the Google
# Benchmark of Debian 12 (1.7), which refuses the newer form with a unit;
# a trailing "s" is taken off before it is passed on, so both
# --benchmark_min_time=0.05 and --benchmark_min_time=0.05s work.
#
# Two binaries run, one after the other, with the same arguments:
# quelvix_bench (the library on the simulator) and quelvix_bench_scaling
# (bench/scaling: thread throughput on a lock-free stub platform). Each
# writes a report of its own, so when the arguments choose an output format
# or file (--benchmark_format, --benchmark_out) only quelvix_bench runs, and
# its output stays one document. BENCH_SCALING changes that:
#   BENCH_SCALING=only tools/bench.sh --benchmark_format=json   # the scaling bench alone
#   BENCH_SCALING=0 tools/bench.sh                              # quelvix_bench alone
#
#   tools/bench.sh --wine [--rounds=N] [--calls=N]
# builds the Windows presets instead and runs quelvix_bench_pipes.exe under
# Wine (bench/windows), for the x86 DLL and then the x64 one: Multi_WriteData
# and Multi_ReadData of Quelvix.dll on real named pipes, each beside the same
# Win32 sequence made directly, alternating, then the same with a recording
# running (docs/performance.md, "Recording"); the other arguments go to it.
# BENCH_WINDOWS=x86 or x64 runs one of them. Each Wine prefix is
# wine-prefix-bench in the build folder (build/windows, build/windows-x64).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --wine ]]; then
  shift
  tools/install-deps.sh windows >&2
  # Each Windows preset's build says its architecture and how its
  # benchmark runs under Wine (bench/windows/CMakeLists.txt).
  for preset in windows windows-x64; do
    dir=build/$preset
    cmake --preset "$preset" >/dev/null
    arch=$(bash "$dir/quelvix_bench_pipes.sh" --arch)
    [[ ${BENCH_WINDOWS:-$arch} == "$arch" ]] || continue
    echo "== Quelvix.dll for $arch ($dir)"
    cmake --build --preset "$preset" --target quelvix_bench_pipes -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
    bash "$dir/quelvix_bench_pipes.sh" "$@"
  done
  exit 0
fi

args=()
for arg in "$@"; do
  case $arg in --benchmark_min_time=*s) arg=${arg%s} ;; esac
  args+=("$arg")
done
set -- "${args[@]}"

dir=${BENCH_BUILD_DIR:-build/bench}
scaling=${BENCH_SCALING:-auto}
if [[ $scaling == auto ]]; then
  scaling=1
  for arg in "$@"; do
    case $arg in --benchmark_format* | --benchmark_out*) scaling=0 ;; esac
  done
fi

tools/install-deps.sh host >&2
cmake --preset bench -B "$dir" >/dev/null
cmake --build "$dir" --target quelvix_bench quelvix_bench_scaling -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
if [[ $scaling != only ]]; then "$dir/bench/quelvix_bench" "$@"; fi
if [[ $scaling != 0 ]]; then exec "$dir/bench/scaling/quelvix_bench_scaling" "$@"; fi
