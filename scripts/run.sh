#!/usr/bin/env bash
# Installs what the shell needs, builds it and starts it. Without a display it runs the
# shell in a virtual X server (Xvfb), says so, and saves a screenshot after the first page
# load to build/release/first-page.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orrinby-kelvatch
shell="$root/build/release/src/orrinby-kelvatch"

if [ -n "${DISPLAY:-}" ]; then
  exec "$shell" "$@"
fi

echo "run: no display; starting the shell in a virtual X server (Xvfb)"
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=":$number"
echo "run: Xvfb is display $DISPLAY (pid $xvfb)"

"$shell" "$@" &
shell_pid=$!
cleanup() {
  kill "$shell_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The first page load: the window is mapped and the page has had a moment to paint.
for _ in $(seq 1 100); do
  if xdotool search --onlyvisible --name . >/dev/null 2>&1; then break; fi
  kill -0 "$shell_pid" 2>/dev/null || break
  sleep 0.2
done
sleep 4
if kill -0 "$shell_pid" 2>/dev/null; then
  import -window root "$root/build/release/first-page.png" &&
    echo "run: screenshot of the first page load: build/release/first-page.png"
  echo "run: the shell runs (pid $shell_pid); press Ctrl-C to end it"
fi
set +e
wait "$shell_pid"
code=$?
echo "run: the shell ended with exit code $code"
exit "$code"
