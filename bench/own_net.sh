#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface up, so
# that the benchmark's fixed port on 127.0.0.1 is its own. Where the system allows no such
# namespace the command runs as it is, and the port must be free.
if command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' own_net "$@"
fi
echo "own_net: no network namespace of its own here; the command shares the machine's ports" >&2
exec "$@"
