#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# and integration tests (against a private sshd, a real gnome-keyring, a
# loopback HTTP peer, and the real application under Xvfb), then the fuzz
# targets for a bounded time under the sanitizers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

LARKSPAN_BUILD_DIR="$root/build" bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 600

CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLARKSPAN_FUZZ=ON -DLARKSPAN_SHELL=OFF -DLARKSPAN_BUILD_UI=OFF -DBUILD_TESTING=OFF
cmake --build "$root/build-fuzz" -j "$jobs"
ctest --test-dir "$root/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
