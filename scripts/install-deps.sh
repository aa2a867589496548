#!/usr/bin/env bash
# Installs what building and testing larkspan needs on Debian 12, as root:
# the Debian packages that are missing. Safe to run again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  nlohmann-json3-dev libgtest-dev libgmock-dev
  libicu-dev ca-certificates libssh2-1-dev libssl-dev zlib1g-dev libcurl4-openssl-dev libbrotli-dev libsecret-1-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  # tests: a private sshd, a real Secret Service, a display and the WebDriver
  openssh-server openssh-client sudo gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth webkit2gtk-driver python3 curl procps iproute2 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm come with the machine; fall back to Debian's when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}"
fi
# The front end's npm packages are installed by the build (npm ci, when the
# lock file changed).
