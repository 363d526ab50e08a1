#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/): each export beside its bare twin,
# wake-up latency, thread throughput, allocations per call. Arguments go to
# the benchmark binaries, e.g.
#   tools/bench.sh --benchmark_format=json
#   tools/bench.sh --benchmark_filter='Multi_Init' --benchmark_repetitions=5
# BENCH_BUILD_DIR chooses the build folder (default build/bench).
#
# Two binaries run, one after the other, with the same arguments:
# quelvix_bench (the library on the simulator) and quelvix_bench_scaling
# (bench/scaling: thread throughput on a lock-free stub platform). Each
# writes a report of its own, so when the arguments choose an output format
# or file (--benchmark_format, --benchmark_out) only quelvix_bench runs, and
# its output stays one JSON document. BENCH_SCALING changes that:
#   BENCH_SCALING=only tools/bench.sh --benchmark_format=json   # the scaling bench alone
#   BENCH_SCALING=0 tools/bench.sh                              # quelvix_bench alone
set -euo pipefail
cd "$(dirname "$0")/.."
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
cmake --build "$dir" --target quelvix_bench quelvix_bench_scaling -j "$(nproc)" >&2
if [[ $scaling != only ]]; then "$dir/bench/quelvix_bench" "$@"; fi
if [[ $scaling != 0 ]]; then exec "$dir/bench/scaling/quelvix_bench_scaling" "$@"; fi
