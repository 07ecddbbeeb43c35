#!/usr/bin/env bash
# Packs the Windows build into build-windows/veldrin-interface-<version>-windows-x64.zip:
# both executables, INSTALL.txt (the driver, the settings) and the licence.
# Run scripts/build-windows.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(VeldrinInterface VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=veldrin-interface-$version-windows-x64
stage=build-windows/zip/$name
rm -rf build-windows/zip "build-windows/$name.zip"
mkdir -p "$stage"
cp build-windows/veldrin-interface.exe build-windows/veldrin-bridge.exe "$stage/"
sed "s/@VERSION@/$version/" packaging/windows/INSTALL.txt | sed 's/$/\r/' >"$stage/INSTALL.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
(cd build-windows/zip && zip -q -r -X "../$name.zip" "$name")
echo "build-windows/$name.zip"
