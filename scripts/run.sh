#!/usr/bin/env bash
# Sets up everything and runs the program on its embedded default: the reference shop server
# with a demo shop on 127.0.0.1:6005, then the window — or, with no display, serve mode and
# the URL to open in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

DATA="${DRAVONA_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/dravona-demo}"
mkdir -p "$DATA/server" "$DATA/client"
chmod 700 "$DATA"

port_open() { (exec 3<>/dev/tcp/127.0.0.1/6005) 2>/dev/null; }

SERVER_PID=""
if port_open; then
  echo "[run] server toko sudah berjalan di 127.0.0.1:6005"
else
  build/dravona-server --data "$DATA/server" --listen 127.0.0.1:6005 --demo &
  SERVER_PID=$!
  trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true' EXIT INT TERM
  for _ in $(seq 1 100); do
    port_open && break
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "[run] server toko gagal dijalankan" >&2; exit 1; }
    sleep 0.1
  done
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/dravona --data "$DATA/client"
else
  echo "[run] tidak ada layar: program berjalan tanpa jendela"
  build/dravona --serve --port "${DRAVONA_PORT:-6010}" --data "$DATA/client"
fi
