#!/usr/bin/env bash
# Checks the Debian package: lintian finds no errors, every file is in its
# place, and it installs on this machine (dpkg -i), where both programs run
# from the installed path and udev and the menu find the rule and the entry;
# then it is purged again. Needs root.
set -uo pipefail
deb=$1
version=$(sed -n 's/^project(VeldrinInterface VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")

fail() {
    echo "FAIL: $*"
    dpkg --purge veldrin-interface >/dev/null 2>&1
    exit 1
}

echo "--- lintian"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

echo "--- contents"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/veldrin-interface ./usr/bin/veldrin-bridge \
    ./lib/udev/rules.d/70-veldrin-interface.rules \
    ./lib/systemd/system/veldrin-bridge.service \
    ./usr/lib/sysusers.d/veldrin-interface.conf \
    ./usr/share/applications/veldrin-interface.desktop \
    ./usr/share/icons/hicolor/16x16/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/32x32/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/48x48/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/128x128/apps/veldrin-interface.png \
    ./usr/share/icons/hicolor/256x256/apps/veldrin-interface.png \
    ./usr/share/man/man1/veldrin-interface.1.gz ./usr/share/man/man1/veldrin-bridge.1.gz \
    ./usr/share/doc/veldrin-interface/README.md ./usr/share/doc/veldrin-interface/LICENSE \
    ./usr/share/doc/veldrin-interface/copyright; do
    grep -qx "$path" <<<"$contents" || fail "$path is not in the package"
done
# Read into variables first: with pipefail, grep -q ending early could fail the pipe.
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "package version is not $version-1"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libusb-1.0-0 <<<"$depends" || fail "no libusb in the dependencies"

echo "--- install"
dpkg -i "$deb" || fail "dpkg -i failed"
[ "$(/usr/bin/veldrin-interface --version)" = "veldrin-interface $version" ] ||
    fail "installed veldrin-interface does not report $version"
[ "$(/usr/bin/veldrin-bridge --version)" = "veldrin-bridge $version" ] ||
    fail "installed veldrin-bridge does not report $version"
[ -f /lib/udev/rules.d/70-veldrin-interface.rules ] || fail "no udev rule where udev looks"
[ -f /usr/share/applications/veldrin-interface.desktop ] || fail "no menu entry"
desktop-file-validate /usr/share/applications/veldrin-interface.desktop ||
    fail "the menu entry does not validate"
if command -v systemd-sysusers >/dev/null 2>&1; then
    getent group veldrin >/dev/null || fail "postinst did not create group veldrin"
fi
manual=$(zcat /usr/share/man/man1/veldrin-interface.1.gz)
grep -q '^\.SH EXIT STATUS' <<<"$manual" ||
    fail "the man page has no exit status section"

echo "--- purge"
dpkg --purge veldrin-interface || fail "purge failed"
[ ! -e /usr/bin/veldrin-interface ] || fail "purge left the program"
[ ! -e /lib/udev/rules.d/70-veldrin-interface.rules ] || fail "purge left the udev rule"
echo "PASS"
