#!/bin/sh
# Runs a test program in a network namespace of its own with loopback alone,
# so that what it broadcasts or multicasts (the nodes choice polls every
# local network; sACN goes to multicast groups) never leaves this machine:
# multicast is routed to loopback there. Without the rights to make one (not root), the
# program runs as it is.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
    exec unshare --net sh -c 'ip link set lo up multicast on &&
        ip route add 224.0.0.0/4 dev lo && exec "$@"' sh "$@"
fi
exec "$@"
