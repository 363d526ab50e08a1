#!/usr/bin/env bash
# The main job: builds the host library and runs the example application,
# which drives simulated devices through the ten exports.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh host
cmake --preset host >/dev/null
cmake --build --preset host --target quelvix_demo -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build/host/examples/quelvix_demo
