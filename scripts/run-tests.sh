#!/usr/bin/env bash
# Builds the program and every test twice, as a normal build and with
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and
# runs the whole suite in both; runs the unit and dialog tests under
# ThreadSanitizer; fuzzes each target briefly; then cross-builds the Windows
# executable and its tests and runs those under wine. Run `scripts/install-deps.sh --tests` first.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON "$@"
    cmake --build "$dir" -j"$jobs"
    # Tests that share UDP port 6454 on loopback hold a CTest resource lock;
    # the rest run in parallel.
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}

echo "=== normal build ==="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "=== Debian packages ==="
mapfile -t debs < <(./scripts/build-deb.sh)
./tests/packaging/check-deb.sh "${debs[@]}"

echo "=== sanitizer build (address, undefined) ==="
# Leaks fail the run too, except inside the toolkit's own libraries (its font
# cache keeps memory to the end of the process): tests/lsan-suppressions.txt.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$(pwd)/tests/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELDRIN_SANITIZE=ON

echo "=== thread sanitizer build (the engine and the dialog) ==="
# The dialog ticks the bridge on a thread of its own. Only the GUI toolkit's
# own threads are left out: tests/tsan-suppressions.txt.
(
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
    export TSAN_OPTIONS=halt_on_error=1:suppressions=$(pwd)/tests/tsan-suppressions.txt
    cmake -S . -B build-tsan -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
        -DVELDRIN_TSAN=ON
    cmake --build build-tsan -j"$jobs" --target unit_tests wx_tests
    cd build-tsan && ctest --output-on-failure --no-tests=error -R '^(unit_tests|wx_tests)$'
)

echo "=== fuzzing, each target briefly, one a core ==="
./scripts/fuzz.sh all "${VELDRIN_FUZZ_SECONDS:-30}"

echo "=== Windows build, tests under wine ==="
unset ASAN_OPTIONS UBSAN_OPTIONS
./scripts/run-windows-tests.sh
