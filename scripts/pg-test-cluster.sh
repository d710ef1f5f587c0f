#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL cluster for the server tests, in a folder of its own:
#
#   scripts/pg-test-cluster.sh start DIR   # initdb in DIR, serve on a free loopback port;
#                                          # DIR/url holds the base URL (…/DBNAME to append)
#   scripts/pg-test-cluster.sh stop DIR    # stop the cluster and remove DIR
#
# PostgreSQL refuses to run as root: under root the cluster runs as the user `nobody`. The
# socket sits in DIR and only 127.0.0.1 is listened on; fsync is off (the data is thrown away).
set -euo pipefail
cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "Penggunaan: $0 start|stop DIR" >&2
  exit 2
fi
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/initdb" ] || { echo "initdb PostgreSQL tidak ditemukan" >&2; exit 1; }

as_cluster_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_cluster_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  as_cluster_user "$bin/initdb" -D "$dir/data" -U dravona --auth=trust -E UTF8 --locale=C -N \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  # A port that is free now may be taken by the time the server binds: try a few.
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    if as_cluster_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 -o \
      "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300" \
      start >/dev/null 2>&1; then
      echo "postgres://dravona@127.0.0.1:$port/" >"$dir/url"
      echo "[pg] klaster uji siap di 127.0.0.1:$port"
      exit 0
    fi
  done
  cat "$dir/log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_cluster_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "Penggunaan: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
