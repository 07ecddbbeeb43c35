#!/usr/bin/env bash
# The libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer).
#   scripts/fuzz.sh                   lists the targets, one name a line
#   scripts/fuzz.sh TARGET SECONDS    runs one for that long; non-zero on a finding
#   scripts/fuzz.sh all SECONDS       builds every target, then runs each for that
#                                     long, as many at once as there are cores
# FUZZ_RUNS=N stops after N runs instead, if that comes first. The seed corpus
# in fuzz/corpus/TARGET is copied, never changed; new inputs and any crash
# reproducer go to build-fuzz/work/TARGET. Needs clang (install-deps.sh --tests).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(usb_replies settings_file universe_text addresses artdmx_packet artnet_parsers artnet_node
    settings_parity e131_packet host_header address_priority)

if [ $# -eq 0 ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
if [ $# -ne 2 ] || ! [[ " ${targets[*]} all " == *" $1 "* ]] || ! [[ $2 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [TARGET|all SECONDS]   (targets: ${targets[*]})" >&2
    exit 2
fi
target=$1
seconds=$2
jobs=$(nproc 2>/dev/null || echo 2)

# Builds the targets named; the build tree is one, so never two at once.
build() {
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    sanitize+=" -fsanitize=fuzzer-no-link"
    cmake -S . -B build-fuzz -DVELDRIN_FUZZ=ON -DVELDRIN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
    cmake --build build-fuzz -j"$jobs" --target "${@/#/fuzz_}" >/dev/null
}

# Every target, built first and then run side by side: each fuzzer is one
# process on one core. Their reports follow in the list's order.
if [ "$target" = all ]; then
    build "${targets[@]}"
    export VELDRIN_FUZZ_BUILT=1
    mkdir -p build-fuzz/reports
    status=0
    printf '%s\n' "${targets[@]}" |
        xargs -P "$jobs" -I{} sh -c '"$0" {} "$1" >build-fuzz/reports/{} 2>&1' \
            "$(pwd)/scripts/fuzz.sh" "$seconds" ||
        status=$?
    for t in "${targets[@]}"; do cat "build-fuzz/reports/$t"; done
    exit "$status"
fi

[ -n "${VELDRIN_FUZZ_BUILT:-}" ] || build "$target"

work=build-fuzz/work/$target
mkdir -p "$work/corpus"
cp -n fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
runs=()
[ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
set +e
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" "${runs[@]}" \
    -dict="fuzz/dict/$target.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/corpus" >"$work/log" 2>&1
status=$?
set -e
# The progress lines are many; the end says what happened.
grep -v '^#[0-9]' "$work/log" | grep -v '# Uses:' | tail -n 30
echo "fuzz $target: exit status $status"
exit "$status"
