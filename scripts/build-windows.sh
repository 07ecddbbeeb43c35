#!/usr/bin/env bash
# Cross-builds the Windows executable (build-windows/veldrin-interface.exe)
# and the Windows tests with mingw-w64, building wxMSW and libmicrohttpd first
# when the cache does not have them yet. Needs the packages of `scripts/install-deps.sh --tests`.
set -euo pipefail
cd "$(dirname "$0")/.."

wx_config=$(./scripts/build-wx-msw.sh)
mhd_prefix=$(./scripts/build-mhd.sh msw)
cmake -S . -B build-windows \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release \
    -DVELDRIN_WX_CONFIG="$wx_config" -DVELDRIN_MHD_PREFIX="$mhd_prefix" -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON
cmake --build build-windows -j"$(nproc 2>/dev/null || echo 2)"
echo "built $(pwd)/build-windows/veldrin-interface.exe"
