#!/bin/sh
# Runs a test program in a network namespace of its own with loopback alone,
# so that what it broadcasts (the nodes choice polls every local network)
# never leaves this machine. Without the rights to make one (not root), the
# program runs as it is.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
    exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
