#!/usr/bin/env bash
# Runs a Node WebDriver test against a binary that WebKitWebDriver starts,
# inside a private X server.
#   run-e2e.sh <binary> [test file, app.test.mjs by default]
# The test finds the binary in LARKSPAN_BINARY: a wrapper that writes the
# binary's exit status to LARKSPAN_STATUS_FILE when it ends.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "$1")"
test_file="$(realpath "${2:-$here/app.test.mjs}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/app.sh" <<WRAPPER
#!/bin/sh
"$binary" "\$@"
echo \$? > "$work/status"
WRAPPER
chmod +x "$work/app.sh"

LARKSPAN_BINARY="$work/app.sh" LARKSPAN_STATUS_FILE="$work/status" \
  "$here/with-webdriver.sh" node --test --test-reporter=spec "$test_file"
