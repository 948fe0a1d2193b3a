#!/usr/bin/env bash
# Start-up, memory and idle CPU of the shell beside the engine's floor (bench/bare_webkit.c:
# one undecorated 1280 x 800 window with one web view on the same page), in one interleaved
# run with bench/startup_bench.py, in a network namespace of its own (bench/own_net.sh).
# Prints the harness's figures and then the paired ones (round by round, shell / floor).
#
# Usage: bench/startup.sh [ROUNDS]           ROUNDS measured rounds (default 9), 1 warm-up
#        bench/startup.sh --marks [ROUNDS]   the timing builds instead: the shell's and the
#                                            floor's start-up steps and CPU per thread
# Environment: KABUK_BENCH_PRESET, the CMake preset whose build is measured (default test,
# which scripts/test.sh builds; "bench" is the optimised benchmark build), in build/<preset>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
marks=0
if [ "${1:-}" = "--marks" ]; then
  marks=1
  shift
fi
rounds=${1:-9}
preset=${KABUK_BENCH_PRESET:-test}
port=47900  # the bench builds' web application address is http://127.0.0.1:47900/
bin="$root/build/$preset/bench"

[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
if [ "$marks" = 1 ]; then
  cmake --build --preset "$preset" --target orrinby-kelvatch-bench-marks floor_marks
  logs="$root/build/$preset/startup-marks"
  rm -rf "$logs" && mkdir -p "$logs"
  bench/own_net.sh python3 bench/startup_bench.py -n "$rounds" --warmup 1 --port "$port" --settle 0.5 --idle 0.5 \
    --cmd shell "$bin/orrinby-kelvatch-bench-marks" \
    --cmd floor "$bin/floor_marks {url}" \
    --log-dir "$logs" --json "$logs/runs.json"
  echo
  python3 bench/startup_summary.py marks "$logs/shell.log" "$logs/floor.log"
  exit 0
fi

cmake --build --preset "$preset" --target orrinby-kelvatch-bench bare_webkit
echo "load before the run: $(uptime)"
bench/own_net.sh python3 bench/startup_bench.py -n "$rounds" --warmup 1 --port "$port" --settle 3 --idle 10 \
  --cmd shell "$bin/orrinby-kelvatch-bench" \
  --cmd floor "$bin/bare_webkit {url}" \
  --json "$root/build/$preset/startup.json"
echo "load after the run: $(uptime)"
echo
python3 bench/startup_summary.py paired "$root/build/$preset/startup.json"
