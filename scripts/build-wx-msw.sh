#!/usr/bin/env bash
# Builds wxWidgets for Windows (wxMSW 3.2: static base, core and net, optional
# parts off) with the mingw-w64 cross compiler, from Debian's own source
# package, into a cache folder outside the checkout. A later run finds the
# finished build there and returns at once. Prints the path of its wx-config.
# Needs the packages of `scripts/install-deps.sh --tests`.
set -euo pipefail

cache=${VELDRIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrin-interface}
prefix=$cache/wx-msw
wx_config=$prefix/bin/wx-config

# The options are part of the stamp: changing them rebuilds.
options=(
    --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu
    --with-msw --disable-shared --without-subdirs
    --disable-sys-libs --without-zlib --without-libpng --without-libjpeg --without-libtiff
    --without-libxpm --without-expat --without-regex --without-liblzma --without-nanosvg
    --without-opengl --without-libcurl
    --disable-html --disable-xrc --disable-aui --disable-propgrid --disable-ribbon
    --disable-stc --disable-richtext --disable-webview --disable-mediactrl
    --disable-debugreport --disable-webrequest --disable-secretstore --disable-svg
)
stamp="$prefix/.built-with $(printf '%s ' "${options[@]}" | md5sum | cut -c1-12)"
stamp=${stamp// /-}
if [ -x "$wx_config" ] && [ -f "$stamp" ]; then
    echo "$wx_config"
    exit 0
fi

# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"
mkdir -p "$cache/src"
cd "$cache/src"
source_dir=$(debian_source wxwidgets3.2)

rm -rf "$cache/wx-build" "$prefix"
mkdir -p "$cache/wx-build"
cd "$cache/wx-build"
echo "building wxMSW from $source_dir (this takes a while the first time)" >&2
"$source_dir/configure" "${options[@]}" --prefix="$prefix" \
    CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
    CFLAGS=-O2 CXXFLAGS=-O2 >configure.log 2>&1 || { tail -30 configure.log >&2; exit 1; }
make -j"$(nproc)" >make.log 2>&1 || { grep -m20 -B2 -A5 'error' make.log >&2; exit 1; }
make install >install.log 2>&1 || { tail -30 install.log >&2; exit 1; }
touch "$stamp"
echo "$wx_config"
