#!/usr/bin/env bash
# Builds the Debian package, build-deb/veldrin-interface_<version>_<arch>.deb,
# with CPack from a release build. Needs the packages of
# `scripts/install-deps.sh --tests` (dpkg-dev for dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVELDRIN_TESTS=OFF -DVELDRIN_WERROR=ON >/dev/null
cmake --build build-deb -j"$(nproc 2>/dev/null || echo 2)"
rm -f build-deb/veldrin-interface_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/veldrin-interface_*.deb
