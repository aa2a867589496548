#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb) with WebKitWebDriver
# listening on a free loopback port, whose URL is in WEBDRIVER_URL. Ends the
# driver afterwards and passes on the command's status.
#   with-webdriver.sh <command> [args...]
set -euo pipefail

if [ "${LK_WITH_WEBDRIVER_INNER:-}" != 1 ]; then
  export LK_WITH_WEBDRIVER_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi
unset LK_WITH_WEBDRIVER_INNER

log="$(mktemp)"
port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
WebKitWebDriver --host=127.0.0.1 --port="$port" > "$log" 2>&1 &
driver=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/status" > /dev/null && break
  sleep 0.1
done

rc=0
WEBDRIVER_URL="http://127.0.0.1:$port" "$@" || rc=$?
kill "$driver" 2>/dev/null || true
wait "$driver" 2>/dev/null || true
if [ "$rc" != 0 ]; then
  echo "--- WebKitWebDriver log"
  cat "$log"
fi
rm -f "$log"
exit "$rc"
