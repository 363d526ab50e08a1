#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/): each export beside its bare twin,
# wake-up latency, thread throughput, allocations per call. Arguments go to
# the benchmark binary, e.g.
#   tools/bench.sh --benchmark_format=json
#   tools/bench.sh --benchmark_filter='Multi_Init' --benchmark_repetitions=5
# BENCH_BUILD_DIR chooses the build folder (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build/bench}

tools/install-deps.sh host >&2
cmake --preset bench -B "$dir" >/dev/null
cmake --build "$dir" --target quelvix_bench -j "$(nproc)" >&2
exec "$dir/bench/quelvix_bench" "$@"
