#!/usr/bin/env bash
# Micro-benchmarks (Google Benchmark) and the peak memory of a 200 MB download-and-verify.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target micro_bench download_memory
"$root/build/bench/bench/micro_bench" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
"$root/build/bench/bench/download_memory" "${MEGABYTES:-200}"
