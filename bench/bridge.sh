#!/usr/bin/env bash
# Bridge round trips of the shell beside the bridge's transport alone
# (bench/scheme_fetch_floor.c: a fetch POST to a custom scheme answered at once) and the
# engine's floor (bench/bare_bridge.c: a script message handler with reply), in one
# interleaved run with bench/bridge_bench.py, in a network namespace of its own
# (bench/own_net.sh). The shell calls "plugin:app|version" through its own bridge.
#
# Usage: bench/bridge.sh [ROUNDS]     ROUNDS rounds (default 5)
# Environment: KABUK_BENCH_PRESET, the CMake preset whose build is measured (default test,
# which scripts/test.sh builds; "bench" is the optimised benchmark build), in build/<preset>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-5}
preset=${KABUK_BENCH_PRESET:-test}
port=47900  # the bench build's web application address is http://127.0.0.1:47900/
bin="$root/build/$preset/bench"

[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target orrinby-kelvatch-bench scheme_fetch_floor bare_bridge
echo "load before the run: $(uptime)"
bench/own_net.sh python3 bench/bridge_bench.py -n "$rounds" --port "$port" \
  --cmd shell "$bin/orrinby-kelvatch-bench" \
  --cmd transport "$bin/scheme_fetch_floor {url}" \
  --cmd floor "$bin/bare_bridge {url}" \
  --json "$root/build/$preset/bridge.json"
echo "load after the run: $(uptime)"
