#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12 (apt and npm),
# then builds the UI and the C++ code into build/. Idempotent and quiet when already done.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev zlib1g-dev
  libcpp-httplib-dev libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth
  libserialport-dev libusb-1.0-0-dev cups-client
  libzip-dev libexpat1-dev libpugixml-dev libxlsxwriter-dev libfreexl-dev
  libpg-query-dev libpq-dev postgresql-15 libicu-dev
  chromium imagemagick librsvg2-bin socat zbar-tools procps
)
# Node.js and npm: the machine's own, or Debian's where there is none.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] memasang paket: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the UI (lock file pinned); reinstall only when the lock changed.
if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  echo "[setup] memasang paket npm antarmuka"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi

BUILD_DIR="${BUILD_DIR:-build}"
BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$BUILD_DIR" -- -j"${JOBS:-$(nproc)}" --quiet
