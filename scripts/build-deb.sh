#!/usr/bin/env bash
# Builds the two Debian packages with CPack from a release build, with
# Debian's hardening flags (dpkg-buildflags: fortified calls, stack
# protector, RELRO, bind-now, PIE), and prints their paths:
#   build-deb/veldrin-bridge_<version>_<arch>.deb     the headless bridge, the service
#   build-deb/veldrin-interface_<version>_<arch>.deb  the dialog
# Needs the packages of `scripts/install-deps.sh --tests` (dpkg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Given on every run, not only when the build folder is new.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVELDRIN_TESTS=OFF -DVELDRIN_WERROR=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-deb -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f build-deb/veldrin-*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/veldrin-bridge_*.deb build-deb/veldrin-interface_*.deb
