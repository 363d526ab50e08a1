#!/usr/bin/env bash
# Builds the recording loader's fuzzer with clang's libFuzzer (under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a bounded
# time, starting from the corpus kept in the tree; what it finds new goes
# to the build folder, never into the tree. A crash fails the run and leaves
# the input that caused it in the build folder.
#   fuzz.sh SOURCE_DIR BUILD_DIR SECONDS
set -euo pipefail
src=$1 out=$2 seconds=$3
here=$src/tests/recording
mkdir -p "$out/found"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$src/include" "$here/fuzz_loader.cpp" "$src/recording/json_line.cpp" "$src/recording/format_encoder.cpp" "$src/recording/format_reader.cpp" \
  -o "$out/fuzz_loader"
cd "$out"
./fuzz_loader -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
  -dict="$here/recording.dict" "$out/found" "$here/corpus"
