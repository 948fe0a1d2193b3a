#!/usr/bin/env bash
# Runs the end-to-end tests again and again while the machine is kept busy, and counts the
# runs that fail: a check for failures that come only now and then. Not part of CI.
#
#   scripts/stress-e2e.sh N [REGEX]
#
# Runs the end-to-end tests of build/test (made by scripts/test.sh) N times, or only those
# whose CTest name matches REGEX (e.g. 'e2e\.test_windows\.'). Meanwhile
# KABUK_STRESS_LOAD busy loops (default: one per core) keep every core busy.
# KABUK_STRESS_LANES runs (default 1) go side by side. Each run has a network namespace and a
# /tmp of its own where the system allows them: the tests' servers use fixed ports on
# 127.0.0.1, and X servers in different network namespaces would all take display :0 and
# replace one another's socket in /tmp/.X11-unix. The output of each failed run is kept in
# build/stress/; the script ends with 1 when any run failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

runs=${1:?"usage: scripts/stress-e2e.sh N [REGEX]"}
regex=${2:-}
load=${KABUK_STRESS_LOAD:-$(nproc)}
lanes=${KABUK_STRESS_LANES:-1}
case "$runs$load$lanes" in *[!0-9]*) echo "stress-e2e: N, KABUK_STRESS_LOAD and KABUK_STRESS_LANES are numbers" >&2; exit 2 ;; esac
[ "$lanes" -ge 1 ] || lanes=1

if [ ! -f build/test/CTestTestfile.cmake ]; then
  echo "stress-e2e: no build/test here; scripts/test.sh makes it" >&2
  exit 2
fi
cmake --build --preset test -j "$(nproc)" >/dev/null

apart=()
if unshare -n -m true 2>/dev/null && command -v ip >/dev/null; then
  # A home of its own too, as on another machine: what the toolkit and the engine keep there
  # is not shared between runs side by side.
  apart=(unshare -n -m sh -c 'mount -t tmpfs -o mode=1777 kabuk-stress /tmp &&
    mkdir -m 1777 /tmp/.X11-unix && mkdir /tmp/home && ip link set lo up && HOME=/tmp/home exec "$@"' apart)
elif [ "$lanes" -gt 1 ]; then
  echo "stress-e2e: no namespaces of its own here, so the runs go one at a time" >&2
  lanes=1
fi

out="build/stress/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
selection=(-L e2e)
[ -n "$regex" ] && selection+=(-R "$regex")
ctest --test-dir build/test "${selection[@]}" -N | sed -n 's/^ *Test *#[0-9]*: //p' > "$out/tests"
if [ ! -s "$out/tests" ]; then
  echo "stress-e2e: no end-to-end test matches '$regex'" >&2
  exit 2
fi

busy=()
pids=()
tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do tree "$child"; done
}
stop() {
  # The busy loops, and on an early end the lanes with all they started, by their ids.
  local all=() pid
  for pid in "${pids[@]}"; do all+=($(tree "$pid")); done
  kill "${busy[@]}" "${all[@]}" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$load"); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done

echo "stress-e2e: $runs runs of $(wc -l < "$out/tests") tests, $lanes side by side, $load busy loops; output of failed runs in $out"
lane() {
  local first=$1 i
  for ((i = first; i <= runs; i += lanes)); do
    local log="$out/run-$i.log"
    if "${apart[@]}" ctest --test-dir build/test "${selection[@]}" --output-on-failure > "$log" 2>&1; then
      echo "run $i: passed"
      rm -f "$log"
    else
      echo "run $i: FAILED: $(sed -n 's/^[[:space:]]*[0-9]* - \(e2e[^ ]*\).*/\1/p' "$log" | tr '\n' ' ')"
    fi | tee -a "$out/lane-$first"
  done
}
for ((l = 1; l <= lanes && l <= runs; l++)); do
  lane "$l" &
  pids+=($!)
done
wait "${pids[@]}"
pids=()

cat "$out"/lane-* | sort -t' ' -k2 -n > "$out/runs"
failed=$(grep -c FAILED "$out/runs" || true)
echo "stress-e2e: $runs runs, $failed failed"
if [ "$failed" -gt 0 ]; then
  grep FAILED "$out/runs"
  sed -n 's/^run [0-9]*: FAILED: //p' "$out/runs" | tr ' ' '\n' | grep . | sort | uniq -c | sort -rn
  exit 1
fi
