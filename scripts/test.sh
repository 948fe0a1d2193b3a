#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything with the test settings
# and runs every test (unit tests on the headless backend, end-to-end tests of the real
# program under Xvfb), the unit tests again under sanitizers, then each fuzz target for a
# short, bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
jobs=$(nproc)
# KABUK_WERROR=1 (CI's run) makes a compiler warning in the project's code an error.
werror=-DKABUK_WARNINGS_AS_ERRORS=$([ "${KABUK_WERROR:-0}" = 1 ] && echo ON || echo OFF)

cmake --preset test "$werror" >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

# The unit tests again under the address and undefined-behaviour sanitizers, where the
# machine has the cores for a second build within CI's time.
if [ "${KABUK_SKIP_ASAN:-0}" != 1 ] && [ "$jobs" -ge 4 ]; then
  cmake --preset asan "$werror" >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
elif [ "${KABUK_SKIP_ASAN:-0}" != 1 ]; then
  echo "test: $jobs cores; the sanitizer run is left out (KABUK_SKIP_ASAN=0 and 4 cores run it)"
fi

if [ "${KABUK_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${KABUK_FUZZ_SECONDS:-20}"
fi
