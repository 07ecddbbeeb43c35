#!/usr/bin/env bash
# Checks the two Debian packages: lintian finds no errors, every file is in
# its package, the bridge's package pulls in no GUI toolkit, both binaries
# carry Debian's hardening, the man pages format cleanly; then they are
# installed, upgraded, removed and purged here (dpkg), with the service's
# life as Debian's systemd helpers lead it. Needs root.
#
#   check-deb.sh BRIDGE_DEB INTERFACE_DEB
#
# systemd is not PID 1 here, so the install runs in a mount namespace of its
# own in which /run/systemd/system exists, policy-rc.d lets actions through,
# and `systemctl` is a stand-in that runs the installed bridge as the
# service would (in a network namespace of its own) and records every call.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(VeldrinInterface VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")

if [ "${1:-}" = --in-namespace ]; then
    shift
    exec "$here/check-deb-lifecycle.sh" "$@"
fi
bridge_deb=$(realpath "$1")
interface_deb=$(realpath "$2")

fail() {
    echo "FAIL: $*"
    dpkg --purge veldrin-interface veldrin-bridge >/dev/null 2>&1
    exit 1
}

echo "--- lintian"
for deb in "$bridge_deb" "$interface_deb"; do
    lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors in $deb"
done

echo "--- contents"
# Read into variables first: with pipefail, grep -q ending early could fail the pipe.
check_contents() {
    local deb=$1 path contents
    shift
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for path in "$@"; do
        grep -qx "$path" <<<"$contents" || fail "$path is not in $(basename "$deb")"
    done
}
check_contents "$bridge_deb" ./usr/bin/veldrin-bridge \
    ./lib/udev/rules.d/70-veldrin-interface.rules \
    ./lib/systemd/system/veldrin-bridge.service \
    ./usr/lib/sysusers.d/veldrin-bridge.conf ./etc/veldrin-bridge.conf \
    ./usr/share/man/man1/veldrin-bridge.1.gz \
    ./usr/share/doc/veldrin-bridge/copyright ./usr/share/doc/veldrin-bridge/README.md
check_contents "$interface_deb" ./usr/bin/veldrin-interface \
    ./usr/share/applications/veldrin-interface.desktop \
    ./usr/share/icons/hicolor/16x16/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/48x48/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/256x256/apps/veldrin-interface.png \
    ./usr/share/man/man1/veldrin-interface.1.gz \
    ./usr/share/doc/veldrin-interface/copyright
if dpkg-deb -c "$interface_deb" | grep -q 'veldrin-bridge'; then
    fail "the dialog's package holds files of the bridge's"
fi
for deb in "$bridge_deb" "$interface_deb"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$deb: version is not $version-1"
done
bridge_depends=$(dpkg-deb -f "$bridge_deb" Depends)
grep -q libusb-1.0-0 <<<"$bridge_depends" || fail "no libusb in the bridge's dependencies"
if grep -Eiq 'wx|gtk|libx11' <<<"$bridge_depends"; then
    fail "the bridge's package depends on a GUI toolkit: $bridge_depends"
fi
interface_depends=$(dpkg-deb -f "$interface_deb" Depends)
grep -q "veldrin-bridge (= $version-1)" <<<"$interface_depends" ||
    fail "the dialog's package does not depend on veldrin-bridge $version-1: $interface_depends"
conffiles=$(dpkg-deb -I "$bridge_deb" conffiles)
[ "$conffiles" = /etc/veldrin-bridge.conf ] || fail "conffiles: $conffiles"

echo "--- hardening"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$bridge_deb" "$unpacked"

echo "--- the unit's sandbox"
unit="$unpacked/lib/systemd/system/veldrin-bridge.service"
for directive in 'CapabilityBoundingSet=' 'DevicePolicy=closed' 'DeviceAllow=char-usb_device rw' \
    'ProtectKernelTunables=yes' 'ProtectKernelModules=yes' 'ProtectKernelLogs=yes' \
    'ProtectControlGroups=yes' 'RestrictNamespaces=yes' 'LockPersonality=yes' \
    'SystemCallArchitectures=native' 'MemoryDenyWriteExecute=yes' \
    'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK' \
    'ExecReload=/usr/bin/veldrin-bridge --check-config /etc/veldrin-bridge.conf'; do
    grep -qx "$directive" "$unit" || fail "the unit lacks $directive"
done
if command -v systemd-analyze >/dev/null; then
    exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
        sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    echo "systemd-analyze security: exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 4.0) }' ||
        fail "the unit's exposure is $exposure, more than 4.0"
fi
# The packaged config is one the service accepts as written.
"$unpacked/usr/bin/veldrin-bridge" --check-config "$unpacked/etc/veldrin-bridge.conf" >/dev/null ||
    fail "the packaged config does not pass --check-config"
dpkg-deb -x "$interface_deb" "$unpacked"
for program in veldrin-bridge veldrin-interface; do
    binary=$unpacked/usr/bin/$program
    header=$(readelf -hW "$binary")
    segments=$(readelf -lW "$binary")
    dynamic=$(readelf -dW "$binary")
    symbols=$(nm -D "$binary")
    grep -q 'Type:.*DYN' <<<"$header" || fail "$program is not PIE"
    grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO"
    grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$program is not bound now"
    grep -Eq ' U __[a-z_]+_chk' <<<"$symbols" || fail "$program calls no fortified function"
    grep -q ' U __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
    echo "$program: PIE, RELRO, bind-now, fortified, stack protector"
done
if readelf -dW "$unpacked/usr/bin/veldrin-bridge" | grep -Eq 'NEEDED.*(wx_|gtk|X11)'; then
    fail "veldrin-bridge links a GUI toolkit library"
fi

echo "--- man pages"
for page in veldrin-bridge veldrin-interface; do
    warnings=$(zcat "$unpacked/usr/share/man/man1/$page.1.gz" | groff -ww -z -man 2>&1)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
done
manual=$(zcat "$unpacked/usr/share/man/man1/veldrin-bridge.1.gz")
for section in OPTIONS 'CONFIGURATION FILE' NODES SACN MONITOR SERVICE SIGNALS FILES \
    'EXIT STATUS'; do
    grep -q "^\.SH $section\$" <<<"$manual" || fail "veldrin-bridge(1) has no $section section"
done

echo "--- install, upgrade, remove, purge"
unshare --mount --propagation private "$0" --in-namespace "$bridge_deb" "$interface_deb" ||
    fail "the package's life did not go as it should"
echo "PASS"
