#!/usr/bin/env bash
# Start-up, memory and idle CPU of the shell beside the engine's floor, in one interleaved
# run under Xvfb, with the shared harness and the shared floor (../shared/bench: shell-bench
# and bare-webkit.c, one undecorated 1280 x 800 window with one web view on the same page).
# Prints the harness's figures and then the paired ones (round by round, shell / floor).
#
# Usage: bench/startup.sh [ROUNDS]           ROUNDS measured rounds (default 9), 1 warm-up
#        bench/startup.sh --marks [ROUNDS]   the timing builds instead: the shell's and the
#                                            floor's start-up steps and CPU per thread
# Environment: KABUK_BENCH_BUILD (build folder, default build/bench), KABUK_BENCH_SHARED
# (the shared bench folder, default ../shared/bench), KABUK_BENCH_DISPLAY (default :91).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
marks=0
if [ "${1:-}" = "--marks" ]; then
  marks=1
  shift
fi
rounds=${1:-9}
shared=${KABUK_BENCH_SHARED:-$root/../shared/bench}
build=${KABUK_BENCH_BUILD:-build/bench}
display=${KABUK_BENCH_DISPLAY:-:91}
port=47900  # the bench build's web application address is http://127.0.0.1:47900/
if [ ! -e "$shared/shell-bench" ] || [ ! -e "$shared/bare-webkit.c" ]; then
  echo "startup: the shared harness and floor ($shared/shell-bench, bare-webkit.c) are not here" >&2
  exit 2
fi

cmake --preset bench -B "$build" >/dev/null
bin="$root/$build/bench"
if [ "$marks" = 1 ]; then
  cmake --build "$build" --target orrinby-kelvatch-bench-marks floor_marks
  logs="$root/$build/startup-marks"
  rm -rf "$logs" && mkdir -p "$logs"
  python3 "$shared/shell-bench" -n "$rounds" --warmup 1 --port "$port" --no-url-arg --settle 0.5 --idle 0.5 \
    --display "$display" \
    --cmd shell "sh -c 'exec $bin/orrinby-kelvatch-bench-marks 2>>$logs/shell.log'" \
    --cmd floor "sh -c 'exec $bin/floor_marks http://127.0.0.1:$port/ 2>>$logs/floor.log'" \
    --json "$logs/runs.json"
  echo
  python3 "$root/bench/startup_summary.py" marks "$logs/shell.log" "$logs/floor.log"
  exit 0
fi

cmake --build "$build" --target orrinby-kelvatch-bench
floor="$root/$build/floor"
mkdir -p "$floor"
make -s -f "$shared/Makefile" -C "$floor" VPATH="$shared" bare-webkit
echo "load before the run: $(uptime)"
python3 "$shared/shell-bench" -n "$rounds" --warmup 1 --port "$port" --no-url-arg --settle 3 --idle 10 \
  --display "$display" \
  --cmd shell "$bin/orrinby-kelvatch-bench" \
  --cmd floor "$floor/bare-webkit http://127.0.0.1:$port/" \
  --json "$root/$build/startup.json"
echo "load after the run: $(uptime)"
echo
python3 "$root/bench/startup_summary.py" paired "$root/$build/startup.json"
