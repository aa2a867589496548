#!/usr/bin/env bash
# Configures and builds larkspan (front end included) into build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
