#!/usr/bin/env bash
# Runs the end-to-end test: a private X server (Xvfb), WebKitWebDriver on a
# free loopback port, and the Node test that drives the real binary.
#   run-e2e.sh <binary> [test file, app.test.mjs by default]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != "--inner" ]; then
  # Again, inside a display of its own.
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inner "$(realpath "$1")" \
    "$(realpath "${2:-$here/app.test.mjs}")"
fi
binary="$2"
test_file="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# WebKitWebDriver starts the application itself; this wrapper records its
# exit status for the test.
cat > "$work/app.sh" <<WRAPPER
#!/bin/sh
"$binary" "\$@"
echo \$? > "$work/status"
WRAPPER
chmod +x "$work/app.sh"

port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
WebKitWebDriver --host=127.0.0.1 --port="$port" > "$work/driver.log" 2>&1 &
driver=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/status" > /dev/null && break
  sleep 0.1
done

rc=0
WEBDRIVER_URL="http://127.0.0.1:$port" LARKSPAN_BINARY="$work/app.sh" \
  LARKSPAN_STATUS_FILE="$work/status" node --test --test-reporter=spec "$test_file" || rc=$?
kill "$driver" 2>/dev/null || true
wait "$driver" 2>/dev/null || true
if [ "$rc" != 0 ]; then
  echo "--- WebKitWebDriver log"
  cat "$work/driver.log"
fi
exit "$rc"
