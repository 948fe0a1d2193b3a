#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything with the test settings
# and runs every test (unit tests on the headless backend, end-to-end tests of the real
# program under Xvfb), then each fuzz target for a short, bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

if [ "${KABUK_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${KABUK_FUZZ_SECONDS:-20}"
fi
