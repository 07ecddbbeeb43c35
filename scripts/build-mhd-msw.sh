#!/usr/bin/env bash
# Builds libmicrohttpd for Windows (static, without TLS) with the mingw-w64
# cross compiler, from Debian's own source package, into a cache folder
# outside the checkout, as scripts/build-wx-msw.sh does for wxWidgets. A later
# run finds the finished build there and returns at once. Prints the prefix
# (include/microhttpd.h, lib/libmicrohttpd.a).
set -euo pipefail

cache=${VELDRIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrin-interface}
prefix=$cache/mhd-msw

# The options are part of the stamp: changing them rebuilds.
options=(
    --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu
    --disable-shared --enable-static --disable-https --disable-doc --disable-examples
    --disable-curl --disable-nls --disable-postprocessor --disable-dauth
    --disable-bauth --disable-httpupgrade
)
stamp="$prefix/.built-with $(printf '%s ' "${options[@]}" | md5sum | cut -c1-12)"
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

rm -rf "$cache/mhd-build" "$prefix"
mkdir -p "$cache/mhd-build"
cd "$cache/mhd-build"
echo "building libmicrohttpd for Windows from $source_dir" >&2
"$source_dir/configure" "${options[@]}" --prefix="$prefix" \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 >configure.log 2>&1 ||
    { tail -30 configure.log >&2; exit 1; }
# The library and its header only: its tests would need a Windows to run.
make -j"$(nproc)" -C src/microhttpd >make.log 2>&1 || { grep -m20 -B2 -A5 'error' make.log >&2; exit 1; }
make -C src/microhttpd install >install.log 2>&1 && make -C src/include install >>install.log 2>&1 ||
    { tail -30 install.log >&2; exit 1; }
touch "$stamp"
echo "$prefix"
