#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy of
# its seed corpus (fuzz/<area>/corpus/<target>/). Usage: scripts/fuzz.sh [SECONDS] [TARGET ...]
# A crash, leak, time-out or sanitizer report fails the run and leaves the input that
# caused it in build/fuzz/findings/. KABUK_WERROR=1 makes a compiler warning in the
# project's code an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
shift || true

cmake --preset fuzz -DKABUK_WARNINGS_AS_ERRORS=$([ "${KABUK_WERROR:-0}" = 1 ] && echo ON || echo OFF) >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

findings="$root/build/fuzz/findings"
mkdir -p "$findings"
failed=0
ran=0
for corpus_dir in fuzz/*/corpus/*/; do
  target=$(basename "$corpus_dir")
  if [ $# -gt 0 ] && [[ " $* " != *" $target "* ]]; then continue; fi
  binary=$(find build/fuzz/fuzz -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$binary" ]; then
    echo "fuzz: $target has a corpus but no target was built" >&2
    failed=1
    continue
  fi
  work=$(mktemp -d)
  cp -r "$corpus_dir". "$work/"
  echo "fuzz: $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$findings/$target-" -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz: $target FAILED; the last lines of its log:" >&2
    tail -n 40 "$work.log" >&2
    failed=1
  fi
  ran=$((ran + 1))
  rm -rf "$work" "$work.log"
done
echo "fuzz: $ran targets run, $([ $failed = 0 ] && echo "no findings" || echo "findings in $findings")"
exit $failed
