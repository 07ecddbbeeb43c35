#!/usr/bin/env bash
# The packages' life on this machine, as check-deb.sh runs it inside a mount
# namespace of its own: install, upgrade with the service running, remove,
# purge. Here /run/systemd/system exists (a tmpfs of this namespace alone),
# policy-rc.d lets actions through, and the first `systemctl` on PATH is a
# stand-in that records its calls and runs the installed bridge as the
# service would, in a network namespace of its own.
#
#   check-deb-lifecycle.sh BRIDGE_DEB INTERFACE_DEB
set -uo pipefail
bridge_deb=$1
interface_deb=$2
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(VeldrinInterface VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
stub=$(mktemp -d)
chmod 755 "$stub"  # the service's runtime folder inside it is reached as user veldrin
calls=$stub/calls
link=/etc/systemd/system/multi-user.target.wants/veldrin-bridge.service

cleanup() {
    "$stub/systemctl" stop veldrin-bridge.service >/dev/null 2>&1
    dpkg --purge veldrin-interface veldrin-bridge >/dev/null 2>&1
    rm -rf "$stub"
}
fail() {
    echo "FAIL: $*"
    echo "systemctl calls:"
    cat "$calls" 2>/dev/null
    cleanup
    exit 1
}

# systemd seems to run, and policy-rc.d (a container's) lets actions through.
if [ ! -d /run/systemd/system ]; then
    mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system ||
        fail "cannot make /run/systemd/system in this namespace"
fi
if [ -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 0\n' >"$stub/policy-rc.d"
    chmod 755 "$stub/policy-rc.d"
    mount --bind "$stub/policy-rc.d" /usr/sbin/policy-rc.d || fail "cannot stand in for policy-rc.d"
fi

cat >"$stub/systemctl" <<STUB
#!/bin/sh
# A stand-in for systemctl, for veldrin-bridge.service alone.
echo "\$*" >>"$calls"
pidfile="$stub/service.pid"
running() { [ -f "\$pidfile" ] && kill -0 "\$(cat "\$pidfile")" 2>/dev/null; }
start() {
    # The unit's RuntimeDirectory=, as systemd makes it for the service.
    mkdir -p "$stub/run/veldrin-bridge" && chown veldrin:veldrin "$stub/run/veldrin-bridge"
    RUNTIME_DIRECTORY="$stub/run/veldrin-bridge" unshare --net sh -c 'ip link set lo up &&
        exec setpriv --reuid=veldrin --regid=veldrin \
        --init-groups /usr/bin/veldrin-bridge --config /etc/veldrin-bridge.conf' \
        >>"$stub/service.log" 2>&1 &
    echo \$! >"\$pidfile"
}
stop() {
    if running; then
        pid=\$(cat "\$pidfile")
        kill "\$pid"
        while kill -0 "\$pid" 2>/dev/null; do sleep 0.1; done
    fi
    rm -f "\$pidfile"
}
for arg; do
    case \$arg in
        --*) ;;
        *) set -- "\$@" "\$arg" ;;
    esac
    shift
done
case "\${1:-}" in
    start) running || start ;;
    stop) stop ;;
    restart) stop; start ;;
    try-restart) if running; then stop; start; fi ;;
    is-active) running ;;
    is-enabled) if [ -L "$link" ]; then echo enabled; else echo disabled; exit 1; fi ;;
esac
exit 0
STUB
chmod 755 "$stub/systemctl"
export PATH="$stub:$PATH"
service_pid() { cat "$stub/service.pid" 2>/dev/null; }

echo "- install"
dpkg -i "$bridge_deb" "$interface_deb" || fail "dpkg -i failed"
[ "$(/usr/bin/veldrin-bridge --version)" = "veldrin-bridge $version" ] || fail "bridge version"
[ "$(DISPLAY= /usr/bin/veldrin-interface --version)" = "veldrin-interface $version" ] ||
    fail "dialog version"
DISPLAY= /usr/bin/veldrin-interface --help >/dev/null || fail "veldrin-interface --help needs a display"
getent group veldrin >/dev/null || fail "no group veldrin"
getent passwd veldrin >/dev/null || fail "no user veldrin"
grep -qx 'address=nodes' /etc/veldrin-bridge.conf || fail "the conffile does not send to the nodes"
[ -f /lib/udev/rules.d/70-veldrin-interface.rules ] || fail "no udev rule where udev looks"
desktop-file-validate /usr/share/applications/veldrin-interface.desktop ||
    fail "the menu entry does not validate"
[ ! -e "$link" ] || fail "the service was enabled on install"
grep -q 'daemon-reload' "$calls" || fail "no daemon-reload on install"
if grep -Eq '^(start|restart|try-restart|enable)' "$calls"; then fail "the service was started on install"; fi

echo "- upgrade, the service running, the conffile changed by the admin"
systemctl start veldrin-bridge.service
sleep 1
before=$(service_pid)
kill -0 "$before" 2>/dev/null || fail "the stand-in service did not start: $(cat "$stub/service.log")"
echo 'verbose=yes' >>/etc/veldrin-bridge.conf
: >"$calls"
dpkg -i "$bridge_deb" "$interface_deb" || fail "the upgrade failed"
grep -q '^try-restart veldrin-bridge.service' "$calls" || fail "no restart on upgrade"
after=$(service_pid)
[ -n "$after" ] && [ "$after" != "$before" ] && kill -0 "$after" 2>/dev/null ||
    fail "the running service was not restarted"
grep -qx 'verbose=yes' /etc/veldrin-bridge.conf || fail "the upgrade lost the admin's change"

echo "- remove, the service enabled and running"
# What `systemctl enable` does.
mkdir -p "$(dirname "$link")" && ln -s /lib/systemd/system/veldrin-bridge.service "$link"
mkdir -p /var/lib/veldrin-bridge && touch /var/lib/veldrin-bridge/state
: >"$calls"
dpkg -r veldrin-interface veldrin-bridge || fail "remove failed"
grep -q '^stop veldrin-bridge.service' "$calls" || fail "remove did not stop the service"
! kill -0 "$after" 2>/dev/null || fail "the service still runs after remove"
[ ! -e /usr/bin/veldrin-bridge ] || fail "remove left the program"
[ -f /etc/veldrin-bridge.conf ] || fail "remove took the conffile"

echo "- purge"
dpkg -P veldrin-bridge veldrin-interface || fail "purge failed"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "purge left the enable link"
[ ! -e /etc/systemd/system/veldrin-bridge.service ] || fail "purge left a mask"
[ ! -e /var/lib/veldrin-bridge ] || fail "purge left /var/lib/veldrin-bridge"
[ ! -e /etc/veldrin-bridge.conf ] || fail "purge left the conffile"
[ ! -e /lib/udev/rules.d/70-veldrin-interface.rules ] || fail "purge left the udev rule"
rm -rf "$stub"
echo "lifecycle: ok"
