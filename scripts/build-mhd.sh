#!/usr/bin/env bash
# Builds libmicrohttpd (static, without TLS) from Debian's own source package
# into a cache folder outside the checkout, as scripts/build-wx-msw.sh does
# for wxWidgets. A later run finds the finished build there and returns at
# once. Prints the prefix (include/microhttpd.h, lib/libmicrohttpd.a).
#
#   scripts/build-mhd.sh linux    for this machine (the default)
#   scripts/build-mhd.sh msw      for Windows, with the mingw-w64 cross compiler
#
# Why not Debian's libmicrohttpd12: it is built with gnutls, and gnutls with
# p11-kit and their libraries take 2.3 MB of a bridge that never serves TLS
# (see the README's "The web page").
set -euo pipefail

target=${1:-linux}
cache=${VELDRIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrin-interface}
prefix=$cache/mhd-$target

# Only what a read-only page of GET requests uses.
options=(
    --disable-shared --enable-static --with-pic --disable-https --disable-doc --disable-examples
    --disable-curl --disable-nls --disable-postprocessor --disable-dauth
    --disable-bauth --disable-httpupgrade
)
case "$target" in
    linux) compiler=(CC=gcc "CFLAGS=-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2") ;;
    msw)
        options+=(--host=x86_64-w64-mingw32 --build=x86_64-linux-gnu)
        compiler=(CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2)
        ;;
    *)
        echo "usage: $0 [linux|msw]" >&2
        exit 2
        ;;
esac

# The options are part of the stamp: changing them rebuilds.
stamp="$prefix/.built-with $(printf '%s ' "${options[@]}" "${compiler[@]}" | md5sum | cut -c1-12)"
stamp=${stamp// /-}
if [ -f "$prefix/lib/libmicrohttpd.a" ] && [ -f "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"
mkdir -p "$cache/src"
cd "$cache/src"
source_dir=$(debian_source libmicrohttpd)

build=$cache/mhd-build-$target
rm -rf "$build" "$prefix"
mkdir -p "$build"
cd "$build"
echo "building libmicrohttpd ($target, without TLS) from $source_dir" >&2
"$source_dir/configure" "${options[@]}" --prefix="$prefix" "${compiler[@]}" >configure.log 2>&1 ||
    { tail -30 configure.log >&2; exit 1; }
# The library and its header only: its own tests are Debian's to run.
make -j"$(nproc)" -C src/microhttpd >make.log 2>&1 || { grep -m20 -B2 -A5 'error' make.log >&2; exit 1; }
make -C src/microhttpd install >install.log 2>&1 && make -C src/include install >>install.log 2>&1 ||
    { tail -30 install.log >&2; exit 1; }
touch "$stamp"
echo "$prefix"
