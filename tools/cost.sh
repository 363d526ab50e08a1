#!/usr/bin/env bash
# The library's own cost in instructions: every export beside its bare twin
# (bench/pairs.h), with 1, 16 and 127 devices and in the states where the
# tables' probes are longest (bench::Situations), counted by valgrind's
# callgrind over the measured calls only (bench/cost_main.cpp). Prints one
# line per pair and state,
#   NAME: library/bare = R (own +O; library I, bare I instructions per call)
# where O = I - bare I is the library's own work, then for some pairs what
# a running recording adds to the library's call,
#   NAME recorded: +A instructions per call (R recorded, I not)
# and last "worst NAME R".
# Exits 1 when a ratio is above 1.05 (the goal),
# 2 when the counting itself fails. The counts are the same from run to run
# on the same build, so unlike wall-clock figures they need no repetitions.
#   tools/cost.sh                 build (preset bench) and count
#   COST_LIMIT=1.10 tools/cost.sh another limit
# BENCH_BUILD_DIR chooses the build folder (default build/bench), as for
# tools/bench.sh. tools/test.sh runs it as its part "cost".
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build/bench}
limit=${COST_LIMIT:-1.05}

tools/install-deps.sh host >&2
cmake --preset bench -B "$dir" >/dev/null
cmake --build "$dir" --target quelvix_cost -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2

bin=$dir/bench/quelvix_cost
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$bin" --list >"$out/labels"

# Each run in a valgrind of its own, several at a time: the counts do not
# depend on what else runs on the machine.
count() {
  valgrind --tool=callgrind --collect-atstart=no --combine-dumps=yes --callgrind-out-file="$2.out" \
    "$bin" "$1" >"$2.log" 2>&1 || { cat "$2.log" >&2; echo "cost: counting $1 failed" >&2; exit 255; }
}
export -f count
export bin
awk -v out="$out" '{ print $0; print out "/" NR }' "$out/labels" |
  tr '\n' '\0' | xargs -0 -n 2 -P "$(nproc)" bash -c 'count "$@"' _ || exit 2

# One part per dump: "desc: Trigger: Client Request: NAME" and its
# "totals: N" (instructions). Per call: (N - loop) / calls, where "loop" is
# the same loop around a call that does nothing.
awk -v calls="$(sed -n 's/^calls per run: //p' "$out/1.log")" -v limit="$limit" '
  /^desc: Trigger: Client Request: / { name = substr($0, length("desc: Trigger: Client Request: ") + 1) }
  /^totals: / && name != "" { total[name] = $2; order[++n] = name; name = "" }
  END {
    if (calls <= 0 || !("loop" in total)) { print "cost: no counts were dumped" > "/dev/stderr"; exit 2 }
    for (i = 1; i <= n; ++i) {
      library = order[i]
      if (library == "loop") continue
      if (library ~ /^recorded:/) {
        plain = substr(library, length("recorded:") + 1)
        perRecorded = (total[library] - total["loop"]) / calls
        perPlain = (total[plain] - total["loop"]) / calls
        recordedLines = recordedLines sprintf("%s recorded: %+.0f instructions per call (%.0f recorded, %.0f not)\n", plain, perRecorded - perPlain, perRecorded, perPlain)
        continue
      }
      split(library, part, "/")
      bare = part[1] "_bare" (part[2] != "" ? "/" part[2] : "")
      if (library ~ /_bare(\/|$)/) continue
      perLibrary = (total[library] - total["loop"]) / calls
      if (!(bare in total)) {
        printf "%s: %.0f instructions per call (no platform call, so no twin)\n", library, perLibrary
        continue
      }
      perBare = (total[bare] - total["loop"]) / calls
      ratio = perLibrary / perBare
      printf "%s: library/bare = %.3f (own %+.0f; library %.0f, bare %.0f instructions per call)\n", library, ratio, perLibrary - perBare, perLibrary, perBare
      if (worstName == "" || ratio > worst) { worst = ratio; worstName = library }
    }
    printf "%s", recordedLines
    printf "worst %s %.3f\n", worstName, worst
    exit sprintf("%.3f", worst) + 0 > limit + 0 ? 1 : 0
  }' $(seq -f "$out/%g.out" "$(wc -l <"$out/labels")")
