#!/usr/bin/env bash
# Sets up everything (packages, UI, build) and runs every test: the C++ tests through CTest,
# the UI's unit tests (Vitest) and the browser end-to-end tests (Vitest + Debian's Chromium).
# Prints one summary line at the end; exits non-zero when any test failed.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh || { echo "setup gagal" >&2; exit 1; }

BUILD_DIR="${BUILD_DIR:-build}"
RESULTS="$PWD/$BUILD_DIR/test-results"
rm -rf "$RESULTS" && mkdir -p "$RESULTS"
fail=0
failed_steps=()

echo "== C++ (ctest)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"${JOBS:-2}" --timeout 600 \
  --output-junit "$RESULTS/ctest.xml" || failed_steps+=(ctest)

echo "== UI unit (vitest)"
(cd ui && npx vitest run --reporter=default --reporter=junit \
  --outputFile.junit="$RESULTS/ui-unit.xml") || failed_steps+=(ui-unit)

echo "== browser end-to-end (vitest + chromium)"
(cd ui && DRAVONA_BUILD_DIR="$PWD/../$BUILD_DIR" npx vitest run --config vitest.e2e.config.ts \
  --reporter=default --reporter=junit --outputFile.junit="$RESULTS/ui-e2e.xml") || failed_steps+=(ui-e2e)

node scripts/summarize-tests.mjs "$RESULTS"/*.xml || fail=1
# A runner can fail with every test passed (an error outside the tests, a crash between them):
# name it, so a green count never hides a red step.
if ((${#failed_steps[@]})); then
  echo "failed steps: ${failed_steps[*]}"
  fail=1
fi
exit $fail
