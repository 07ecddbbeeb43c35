#!/usr/bin/env bash
# The Windows headless bridge from a console under wine: --version and --help
# answer, bad arguments give status 2, and a run without an interface logs its
# state once and keeps going (it is ended from outside after a few seconds).
set -uo pipefail
exe=$1
version=$2
run="$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

fail() {
    echo "FAIL: $*"
    cat "$out"
    exit 1
}

"$run" "$exe" --version >"$out" 2>&1 || fail "--version failed"
grep -q "^veldrin-bridge $version" "$out" || fail "--version does not say $version"

"$run" "$exe" --help >"$out" 2>&1 || fail "--help failed"
grep -q "^Usage: veldrin-bridge" "$out" || fail "--help shows no usage"

"$run" "$exe" --universe 123 >"$out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "bad arguments: exit status $status, expected 2"
grep -q "^Usage: veldrin-bridge" "$out" || fail "bad arguments show no usage"

timeout 8 "$run" "$exe" --address 127.0.0.1 --universe 0A >"$out" 2>&1
status=$?
[ "$status" -eq 124 ] || fail "the bridge ended by itself with status $status"
tr -d '\r' <"$out" >"$out.clean" && mv "$out.clean" "$out"
grep -qx "universe 0A (port address 10)" "$out" || fail "no universe line"
grep -qx "destination 127.0.0.1" "$out" || fail "no destination line"
grep -qx "no interface found yet; looking for one every 5 s" "$out" || fail "no interface line"
# Beside them, only a note of ticks skipped while wine was starting may come.
[ "$(grep -vc ' ticks of 25 ms skipped: ' "$out")" -eq 3 ] || fail "more than one line per change of state"
cat "$out"
echo "PASS"
