#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with Debian's clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (libraries instrumented for coverage) in build-fuzz/, then runs
# each for a bounded time from its seeds. Not part of the test command.
#
#   scripts/fuzz.sh                          # every harness, 600 s each
#   FUZZ_SECONDS=60 scripts/fuzz.sh pull_reply bridge_args
#
# Settings: FUZZ_SECONDS (per harness), JOBS (build and fuzz jobs, default 2),
# FUZZ_BUILD_DIR (default build-fuzz). A finding leaves crash-* / leak-* / timeout-* files in
# $FUZZ_BUILD_DIR/findings/NAME and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${FUZZ_SECONDS:-600}"
JOBS="${JOBS:-2}"
BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"
HARNESSES=("$@")
((${#HARNESSES[@]})) || HARNESSES=(json_read push_body pull_reply bridge_args)

# clang and its libFuzzer runtime, from Debian.
missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  missing+=(libfuzzer-14-dev)
if ((${#missing[@]})); then
  echo "[fuzz] memasang paket: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-O1 -g $SAN -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-O1 -g $SAN -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" \
  -DDRAVONA_WERROR=OFF -DDRAVONA_BUILD_TESTS=OFF -DDRAVONA_BUILD_BENCH=OFF -DDRAVONA_FUZZ=ON \
  >/dev/null
targets=()
for h in "${HARNESSES[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$BUILD" --target "${targets[@]}" -- -j"$JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for h in "${HARNESSES[@]}"; do
  corpus="$BUILD/corpus/$h"
  findings="$BUILD/findings/$h"
  mkdir -p "$corpus" "$findings"
  echo "[fuzz] $h: ${SECONDS_EACH}s"
  start=$(date +%s)
  if "$BUILD/fuzz_$h" "$corpus" "fuzz/seeds/$h" -max_total_time="$SECONDS_EACH" \
    -max_len=65536 -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$BUILD/fuzz_$h.log" 2>&1; then
    result="tidak ada temuan"
  else
    result="TEMUAN (lihat $findings dan $BUILD/fuzz_$h.log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz_$h.log" | grep -o '[0-9]*$' || echo "?")
  echo "[fuzz] $h: $result; $runs masukan dalam $(($(date +%s) - start)) s"
done
exit $status
