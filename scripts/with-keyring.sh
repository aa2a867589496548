#!/usr/bin/env bash
# Runs a command against a throw-away Secret Service: a private D-Bus session,
# a fresh HOME (so never the user's keyring) and gnome-keyring-daemon with an
# unlocked login collection. LARKSPAN_TEST_SECRET_SERVICE tells the tests which
# of the two they run against ("gnome-keyring" or "none"); the keyring's
# password is exported as LARKSPAN_TEST_KEYRING_PASSWORD so a test can unlock
# it again after locking it.
#   scripts/with-keyring.sh <command> [args…]
#   scripts/with-keyring.sh --no-service <command> [args…]   (a bus, no Secret Service)
set -euo pipefail

no_service=0
if [[ "${1:-}" == "--no-service" ]]; then
  no_service=1
  shift
fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--no-service] <command> [args…]" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/larkspan-keyring-XXXXXX")"
# Every process started here carries this mark. The keyring daemon outlives
# its bus (and one that D-Bus activated holds the caller's output open), so
# whatever still carries the mark at the end is stopped.
export LARKSPAN_KEYRING_SCRATCH="$scratch"
cleanup() {
  local environ pid entry
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [[ "$pid" == "$$" ]] && continue
    { while IFS= read -r -d '' entry; do
        if [[ "$entry" == "LARKSPAN_KEYRING_SCRATCH=$scratch" ]]; then
          kill "$pid" 2>/dev/null || true
          break
        fi
      done <"$environ"; } 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export LARKSPAN_TEST_KEYRING_PASSWORD="larkspan-test"

if [[ $no_service == 1 ]]; then
  export LARKSPAN_TEST_SECRET_SERVICE=none
  # A session bus that activates nothing, so org.freedesktop.secrets is absent.
  cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$scratch</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  status=0
  dbus-run-session --config-file="$scratch/bus.conf" -- "$@" || status=$?
  exit $status
fi

export LARKSPAN_TEST_SECRET_SERVICE=gnome-keyring
status=0
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  printf "%s\n" "$LARKSPAN_TEST_KEYRING_PASSWORD" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' bash "$@" || status=$?
exit $status
