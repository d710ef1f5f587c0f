#!/usr/bin/env bash
# Runs every benchmark program (after setup). Extra arguments go to each program,
# e.g. ./scripts/bench.sh --benchmark_filter=Sale
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
for b in build/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
