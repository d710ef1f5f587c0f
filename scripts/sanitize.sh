#!/usr/bin/env bash
# Builds the core's and the server's test programs under AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory (build-asan/) and runs them.
# Not part of the test command.
#
#   scripts/sanitize.sh                       # every core and server test program
#   scripts/sanitize.sh server sync           # only these programs (tests/<name>)
#
# Settings: JOBS (default 2), SANITIZE_BUILD_DIR (default build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-2}"
BUILD="${SANITIZE_BUILD_DIR:-build-asan}"
PROGRAMS=("$@")
if ((${#PROGRAMS[@]} == 0)); then
  # Every test folder but the window tests (a GTK/WebKit process, not the core's code).
  for d in tests/*/; do
    name=$(basename "$d")
    [ "$name" = shell_window ] || [ "$name" = data ] && continue
    compgen -G "$d*_test.cpp" >/dev/null || continue
    PROGRAMS+=("$name")
  done
fi

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 -g $SAN" -DCMAKE_C_FLAGS="-O1 -g $SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DDRAVONA_BUILD_BENCH=OFF >/dev/null
((${#PROGRAMS[@]})) || { echo "[sanitize] tidak ada program uji" >&2; exit 1; }
targets=()
for p in "${PROGRAMS[@]}"; do targets+=("test_$p"); done
start=$(date +%s)
cmake --build "$BUILD" --target "${targets[@]}" -- -j"$JOBS"
echo "[sanitize] dibangun dalam $(($(date +%s) - start)) s"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
labels=$(IFS='|'; echo "^(${PROGRAMS[*]})\$")
start=$(date +%s)
status=0
ctest --test-dir "$BUILD" -L "$labels" -j"$JOBS" --timeout 900 --output-on-failure || status=1
echo "[sanitize] diuji dalam $(($(date +%s) - start)) s"
exit $status
