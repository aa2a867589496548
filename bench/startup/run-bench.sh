#!/usr/bin/env bash
# Runs the start-up benchmark under a private X server and WebKitWebDriver.
#   run-bench.sh <larkspan> <bare view> [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../../tests/e2e/with-webdriver.sh" node "$here/startup.mjs" "$(realpath "$1")" "$(realpath "$2")" "${3:-6}"
