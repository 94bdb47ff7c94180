#!/usr/bin/env bash
# Installs what building, testing and packaging Vantorel needs on Debian (bookworm): Debian's
# packages and the web client's npm packages. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev libpcre2-dev zlib1g-dev libzip-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gzip unzip strace syncthing iproute2
  qt6-base-dev qt6-webengine-dev xvfb xauth xdotool imagemagick x11-utils
  nodejs chromium fonts-noto-cjk desktop-file-utils xclip wl-clipboard
  dpkg-dev lintian curl clang-format
)
# Debian's nodejs comes without npm; other builds of nodejs carry their own.
command -v npm >/dev/null || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The web client's bundler and browser driver, exactly as the lock file pins them.
if [ ! -d web/node_modules ] || ! cmp -s web/package-lock.json web/node_modules/.installed-lock; then
  npm ci --prefix web --no-audit --no-fund
  cp web/package-lock.json web/node_modules/.installed-lock
fi
