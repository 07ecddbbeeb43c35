#!/usr/bin/env bash
# The bridge benchmark: the headless bridge, the dialog and a minimal plain
# libusb + UDP loop, side by side on emulated interfaces, with CPU % and RSS
# for each. Usage: scripts/benchmark.sh [SECONDS] [sync|own-share|sources] (default 60
# seconds, every part; a part alone with its name). Needs the
# packages of `scripts/install-deps.sh --tests` and UDP port 6454 of loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DVELDRIN_TESTS=ON >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target bridge_benchmark >/dev/null
./build/bench/bridge_benchmark "${1:-60}" ${2:+"$2"}
