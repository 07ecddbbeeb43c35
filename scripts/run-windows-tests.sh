#!/usr/bin/env bash
# Cross-builds the Windows executable and tests, then runs the tests under
# wine, in a wine prefix of the project's own and on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/build-windows.sh

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"

# wine's background processes: a server that ends by itself 5 s after its last
# client (written -p5: "-p 5" never ends), and a prefix set up before the
# first test, so no test waits for either.
export WINEPREFIX=${WINEPREFIX:-${VELDRIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrin-interface}/wine-prefix}
mkdir -p "$WINEPREFIX"
wineserver -p5
./scripts/wine-run.sh wineboot --init >/dev/null 2>&1

(cd build-windows && ctest --output-on-failure --no-tests=error -j1)

# The zip for Windows users, with the executables the tests above ran.
zip=$(./scripts/build-windows-zip.sh)
listing=$(unzip -l "$zip")
echo "$listing"
for exe in veldrin-interface.exe veldrin-bridge.exe; do
    inside=$(unzip -p "$zip" "*/$exe" | sha256sum | cut -d' ' -f1)
    tested=$(sha256sum "build-windows/$exe" | cut -d' ' -f1)
    [ "$inside" = "$tested" ] || { echo "the zip's $exe is not the tested one" >&2; exit 1; }
done
for file in INSTALL.txt LICENSE.txt; do
    grep -q "/$file\$" <<<"$listing" || { echo "the zip lacks $file" >&2; exit 1; }
done
echo "zip checked: $zip"
