#!/usr/bin/env bash
# Installs the Debian packages that building and running the program needs;
# with --tests also those that the tests need, the Windows cross-build and
# wine among them. Safe to run again: packages already there are skipped.
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config
    libwxgtk3.2-dev
    libusb-1.0-0-dev
    libncurses-dev
    libsystemd-dev
    libmicrohttpd-dev
    dpkg-dev xz-utils
)
test_packages=(
    libgtest-dev libgmock-dev
    umockdev libumockdev-dev
    xvfb xdotool x11-utils
    clang-format clang libclang-rt-14-dev
    lintian desktop-file-utils zip unzip
    iproute2 python3 tmux groff-base tshark
    curl
)
# A real browser for the web page's tests (headless; its recommended
# packages are not needed).
browser_packages=(chromium chromium-driver)
# A real Art-Net peer for the discovery tests (olad; its recommended
# packages are not needed).
peer_packages=(ola)
# The Windows build: the cross compiler, GoogleTest's sources to build with
# it, dpkg-dev for `apt-get source` (wxWidgets is built from Debian's source
# package), and wine to run the result.
windows_packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    googletest dpkg-dev xz-utils
    wine wine64
)

with_tests=false
case "${1:-}" in
    "") ;;
    --tests) with_tests=true ;;
    *)
        echo "usage: $0 [--tests]" >&2
        exit 2
        ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
updated=false

install_missing() {
    local missing=() p
    for p in "$@"; do
        [ "$p" = --no-install-recommends ] && continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if ! $updated; then
        $SUDO apt-get update -q
        updated=true
    fi
    local flags=()
    [ "$1" = --no-install-recommends ] && flags+=(--no-install-recommends)
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${flags[@]}" "${missing[@]}"
}

install_missing "${run_packages[@]}"
if $with_tests; then
    install_missing "${test_packages[@]}"
    # wine's recommended packages (fonts, sound, printing) are not needed here.
    install_missing --no-install-recommends "${windows_packages[@]}"
    install_missing --no-install-recommends "${peer_packages[@]}"
    install_missing --no-install-recommends "${browser_packages[@]}"
fi
# The web page's server, Debian's libmicrohttpd source built without TLS
# (scripts/build-mhd.sh; the build finds it in the cache).
"$(dirname "$0")/build-mhd.sh" linux >/dev/null
