#!/usr/bin/env bash
# A private OpenSSH server for the tests, on 127.0.0.1 only.
#
#   ssh-fixture.sh start <state-dir>   start (or restart) both instances
#   ssh-fixture.sh stop  <state-dir>   stop them and their connections
#
# Runs as root: it creates /run/sshd, the test users and a sudoers.d file.
# The system's own sshd is never started or used. Everything else lives in
# <state-dir>: host keys, client keys in each format the tests need, the
# configurations, pid files, logs, a test HOME whose known_hosts holds the
# host keys, and <state-dir>/env, which tells the tests all of it.
#
# The env file holds KEY=VALUE lines; a value runs to the end of its line
# unquoted (one password holds a quote and a space), so read it, don't source it.
#
# Two instances share the host keys: the main one, and one that also accepts
# ssh-rsa signatures, since the SSH library signs RSA user keys with SHA-1 only.
set -euo pipefail

sshd_bin=/usr/sbin/sshd
sftp_server=/usr/lib/openssh/sftp-server

user_pass=larkspan-pass    # password login only
user_key=larkspan-key      # key login only (no usable password)
user_sudo=larkspan-sudo    # sudo with a password (its own login password)
user_nopw=larkspan-nopw    # sudo without a password
pw_pass='pass-Word-1'
pw_sudo="it's a s3cret"    # a quote and a space: the quoting must hold
pw_nopw='nopw-Word-1'
key_passphrase='key phrase 1'

die() { echo "ssh-fixture: $*" >&2; exit 1; }

usage() { die "usage: $0 start|stop <state-dir>"; }

# --- users -------------------------------------------------------------------

ensure_user() {  # name password|"*"
  local name="$1" password="$2"
  if ! getent passwd "$name" >/dev/null; then
    useradd --create-home --shell /bin/bash "$name"
  fi
  if [ "$password" = "*" ]; then
    # "*" rather than useradd's "!": a locked account refuses key logins too.
    usermod -p '*' "$name"
  else
    printf '%s:%s\n' "$name" "$password" | chpasswd
  fi
}

ensure_users() {
  # Several build trees may start fixtures at once; user files take one writer.
  mkdir -p /run/lock
  exec 9>/run/lock/larkspan-ssh-fixture.lock
  flock 9
  ensure_user "$user_pass" "$pw_pass"
  ensure_user "$user_key" '*'
  ensure_user "$user_sudo" "$pw_sudo"
  ensure_user "$user_nopw" "$pw_nopw"

  local sudoers=/etc/sudoers.d/larkspan-test tmp
  tmp="$(mktemp)"
  cat >"$tmp" <<EOF
# larkspan test users (scripts/ssh-fixture.sh)
Defaults:$user_sudo lecture=never, timestamp_timeout=0
Defaults:$user_nopw lecture=never
$user_sudo ALL=(ALL:ALL) ALL
$user_nopw ALL=(ALL:ALL) NOPASSWD: ALL
EOF
  chmod 0440 "$tmp"
  visudo -cf "$tmp" >/dev/null || { rm -f "$tmp"; die "sudoers file does not check"; }
  if ! cmp -s "$tmp" "$sudoers"; then
    mv "$tmp" "$sudoers"
  else
    rm -f "$tmp"
  fi
  exec 9>&-
}

# --- keys ----------------------------------------------------------------------

host_keys() {
  local s="$1"
  [ -f "$s/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C larkspan-fixture -f "$s/host_ed25519"
  [ -f "$s/host_ecdsa" ] || ssh-keygen -q -t ecdsa -b 256 -N '' -C larkspan-fixture -f "$s/host_ecdsa"
  chmod 0600 "$s/host_ed25519" "$s/host_ecdsa"
}

client_key() {  # file type format passphrase
  local file="$1" type="$2" format="$3" phrase="$4"
  [ -f "$file" ] && return 0
  local args=(-q -t "$type" -N "$phrase" -C "larkspan-$(basename "$file")" -f "$file")
  [ "$type" = ecdsa ] && args+=(-b 256)
  [ "$type" = rsa ] && args+=(-b 3072)
  [ -n "$format" ] && args+=(-m "$format")
  ssh-keygen "${args[@]}"
  chmod 0600 "$file"
}

client_keys() {
  local k="$1/keys"
  mkdir -p "$k"
  chmod 0700 "$k"
  client_key "$k/ed25519" ed25519 '' ''
  client_key "$k/ed25519_enc" ed25519 '' "$key_passphrase"
  client_key "$k/ecdsa_pem" ecdsa PEM ''
  client_key "$k/ecdsa_pem_enc" ecdsa PEM "$key_passphrase"
  client_key "$k/ecdsa_pkcs8" ecdsa PKCS8 ''
  client_key "$k/ecdsa_pkcs8_enc" ecdsa PKCS8 "$key_passphrase"
  client_key "$k/rsa" rsa PEM ''
  client_key "$k/forced" ed25519 '' ''
  client_key "$k/unauthorized" ed25519 '' ''
  client_key "$k/no_pty" ed25519 '' ''
}

# sshd reads a user's authorized keys as that user, so they must not sit
# below a folder the user cannot enter (a build tree under /root): they go
# under /run, in a folder named after the state dir, one per instance pair.
keys_dir_of() {  # state-dir
  echo "/run/larkspan-ssh-fixture/$(printf '%s' "$1" | sha256sum | cut -c1-16)"
}

authorized_keys() {
  local s="$1" name
  local k="$s/keys" a
  a="$(keys_dir_of "$s")"
  mkdir -p /run/larkspan-ssh-fixture
  chmod 0755 /run/larkspan-ssh-fixture
  mkdir -p "$a"
  chmod 0755 "$a"
  # The key user holds every login key; the sudo users hold the plain ed25519
  # key so key logins can be combined with a sudo password.
  {
    for name in ed25519 ed25519_enc ecdsa_pem ecdsa_pem_enc ecdsa_pkcs8 ecdsa_pkcs8_enc rsa; do
      cat "$k/$name.pub"
    done
    # This key can only read an os-release that does not exist.
    printf 'command="cat /nonexistent/os-release" %s\n' "$(cat "$k/forced.pub")"
    # This key logs in, but the server refuses it a PTY.
    printf 'no-pty %s\n' "$(cat "$k/no_pty.pub")"
  } >"$a/$user_key"
  cat "$k/ed25519.pub" >"$a/$user_sudo"
  cat "$k/ed25519.pub" >"$a/$user_nopw"
  : >"$a/$user_pass"
  chmod 0644 "$a"/*
}

# --- the servers ---------------------------------------------------------------

write_config() {  # state-dir name port extra-line
  local s="$1" name="$2" port="$3" extra="$4"
  cat >"$s/$name.conf" <<EOF
# Generated by scripts/ssh-fixture.sh; no Include of the system's config.
ListenAddress 127.0.0.1
Port $port
HostKey $s/host_ed25519
HostKey $s/host_ecdsa
PidFile $s/$name.pid
AuthorizedKeysFile $(keys_dir_of "$s")/%u
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitEmptyPasswords no
UsePAM no
PermitRootLogin no
AllowUsers larkspan-*
MaxStartups 100:30:200
MaxSessions 20
MaxAuthTries 20
LoginGraceTime 30
PrintMotd no
PrintLastLog no
LogLevel VERBOSE
Subsystem sftp $sftp_server
$extra
EOF
}

pid_of() {  # pid file -> pid of a live process, or nothing
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  return 0
}

descendants() {  # pid -> every descendant pid
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}

# Ends the listeners named by the pid files and their per-connection children
# (which outlive the listener), all at once, then waits for the listeners.
stop_instances() {  # pid-file...
  local file pid listeners=() all=()
  for file in "$@"; do
    pid="$(pid_of "$file")"
    if [ -n "$pid" ]; then
      listeners+=("$pid")
      all+=("$pid" $(descendants "$pid"))
    fi
    rm -f "$file"
  done
  ((${#all[@]})) || return 0
  kill -TERM "${all[@]}" 2>/dev/null || true
  for pid in "${listeners[@]}"; do
    timeout 10 tail -s 0.05 --pid="$pid" -f /dev/null || kill -KILL "${all[@]}" 2>/dev/null || true
  done
}

# Starts one instance on a free port and waits for its banner; prints the port.
start_instance() {  # state-dir name extra-line
  local s="$1" name="$2" extra="$3" attempt port
  local log="$s/$name.log"
  for attempt in $(seq 1 30); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    write_config "$s" "$name" "$port" "$extra"
    "$sshd_bin" -t -f "$s/$name.conf" || die "$name.conf does not check"
    : >"$log"
    setsid "$sshd_bin" -D -e -f "$s/$name.conf" </dev/null >>"$log" 2>&1 &
    local pid=$!
    # The log says whether the port was bound; tail ends with sshd if it dies.
    local line
    line="$(timeout 15 tail --pid="$pid" -F -n +1 "$log" 2>/dev/null |
      grep -m1 -E 'Server listening on|Cannot bind any address|Bind to port' || true)"
    if [[ "$line" == *"Server listening on"* ]]; then
      local banner
      banner="$(timeout 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && head -c 8 <&3" || true)"
      [ "$banner" = "SSH-2.0-" ] || { cat "$log" >&2; die "$name answered no SSH banner"; }
      echo "$port"
      return 0
    fi
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -q -E 'Cannot bind|Bind to port|Address already in use' "$log" || {
      cat "$log" >&2
      die "$name did not start"
    }
  done
  die "$name found no free port"
}

host_key_field() {  # .pub file -> "type base64"
  cut -d' ' -f1,2 "$1"
}

write_home() {  # state-dir port rsa-port
  local s="$1" port="$2" rsa_port="$3"
  local h="$s/home"
  mkdir -p "$h/.ssh"
  chmod 0700 "$h/.ssh"
  {
    for p in "$port" "$rsa_port"; do
      echo "[127.0.0.1]:$p $(host_key_field "$s/host_ed25519.pub")"
      echo "[127.0.0.1]:$p $(host_key_field "$s/host_ecdsa.pub")"
    done
  } >"$h/.ssh/known_hosts"
  chmod 0600 "$h/.ssh/known_hosts"
}

write_env() {  # state-dir port rsa-port
  local s="$1" port="$2" rsa_port="$3"
  local k="$s/keys" tmp="$s/env.tmp"
  cat >"$tmp" <<EOF
LK_SSH_HOST=127.0.0.1
LK_SSH_PORT=$port
LK_SSH_RSA_PORT=$rsa_port
LK_SSH_LOG=$s/sshd.log
LK_SSH_RSA_LOG=$s/sshd-rsa.log
LK_SSH_HOME=$s/home
LK_SSH_HOST_KEY_ED25519=$(host_key_field "$s/host_ed25519.pub")
LK_SSH_HOST_KEY_ECDSA=$(host_key_field "$s/host_ecdsa.pub")
LK_SSH_PASSWORD_USER=$user_pass
LK_SSH_PASSWORD_USER_PASSWORD=$pw_pass
LK_SSH_KEY_USER=$user_key
LK_SSH_SUDO_USER=$user_sudo
LK_SSH_SUDO_USER_PASSWORD=$pw_sudo
LK_SSH_NOPASSWD_USER=$user_nopw
LK_SSH_NOPASSWD_USER_PASSWORD=$pw_nopw
LK_SSH_KEY_PASSPHRASE=$key_passphrase
LK_SSH_KEY_ED25519=$k/ed25519
LK_SSH_KEY_ED25519_ENC=$k/ed25519_enc
LK_SSH_KEY_ECDSA_PEM=$k/ecdsa_pem
LK_SSH_KEY_ECDSA_PEM_ENC=$k/ecdsa_pem_enc
LK_SSH_KEY_ECDSA_PKCS8=$k/ecdsa_pkcs8
LK_SSH_KEY_ECDSA_PKCS8_ENC=$k/ecdsa_pkcs8_enc
LK_SSH_KEY_RSA=$k/rsa
LK_SSH_KEY_FORCED_MISSING_OS_RELEASE=$k/forced
LK_SSH_KEY_UNAUTHORIZED=$k/unauthorized
LK_SSH_KEY_NO_PTY=$k/no_pty
EOF
  mv "$tmp" "$s/env"
}

start() {
  local s="$1"
  mkdir -p "$s"
  s="$(cd "$s" && pwd)"
  chmod 0755 "$s"
  stop "$s"
  # sshd wants its privilege separation folder root-owned, not group/world writable.
  mkdir -p /run/sshd
  chmod 0755 /run/sshd
  ensure_users
  host_keys "$s"
  client_keys "$s"
  authorized_keys "$s"
  local port rsa_port
  port="$(start_instance "$s" sshd '')"
  rsa_port="$(start_instance "$s" sshd-rsa 'PubkeyAcceptedAlgorithms +ssh-rsa')"
  write_home "$s" "$port" "$rsa_port"
  write_env "$s" "$port" "$rsa_port"
  echo "ssh-fixture: sshd on 127.0.0.1:$port, ssh-rsa instance on 127.0.0.1:$rsa_port; env in $s/env"
}

stop() {
  local s="$1"
  [ -d "$s" ] || return 0
  stop_instances "$s/sshd.pid" "$s/sshd-rsa.pid"
  rm -rf "$(keys_dir_of "$s")"
  rm -f "$s/env"
}

[ $# -eq 2 ] || usage
[ "$(id -u)" -eq 0 ] || die "must run as root (creates users and /run/sshd)"
case "$1" in
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
