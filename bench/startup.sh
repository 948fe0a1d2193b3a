#!/usr/bin/env bash
# Start-up, memory and idle CPU of the shell beside the engine's floor (an undecorated
# 1280 x 800 window with one web view on the same page), in one run, under Xvfb.
# Usage: bench/startup.sh [ROUNDS]   (needs the harness in ../shared/bench/shell-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-7}
harness="$root/../shared/bench/shell-bench"
[ -x "$harness" ] || harness="${KABUK_BENCH_HARNESS:-}"
if [ -z "$harness" ] || [ ! -e "$harness" ]; then
  echo "startup: the measuring harness (shared/bench/shell-bench) is not here" >&2
  exit 2
fi
cmake --preset bench >/dev/null
cmake --build --preset bench --target orrinby-kelvatch-bench engine_floor
bin="$root/build/bench/bench"
python3 "$harness" -n "$rounds" --warmup 1 --port 47900 --no-url-arg --settle 3 --idle 10 \
  --cmd shell "$bin/orrinby-kelvatch-bench" \
  --cmd floor "$bin/engine_floor http://127.0.0.1:47900/" \
  --json "$root/build/bench/startup.json"
