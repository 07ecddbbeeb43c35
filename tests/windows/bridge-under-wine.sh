#!/usr/bin/env bash
# The Windows headless bridge from a console under wine: --version and --help
# answer, bad arguments give status 2, and a run without an interface logs its
# state once and keeps going (it is ended from outside after a few seconds),
# serving its web page meanwhile, read from Linux with curl.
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
grep -q "^veldrin-bridge: --universe takes .*'123' (see --help)" "$out" ||
    fail "bad arguments are not named in one line"
[ "$(grep -c . "$out")" -eq 1 ] || fail "bad arguments: more than one line"

port=$((18500 + $$ % 400))
url="http://127.0.0.1:$port"
timeout 12 "$run" "$exe" --address 127.0.0.1 --universe 0A --http "127.0.0.1:$port" >"$out" 2>&1 &
bridge=$!
page="" status_json="" headers=""
for _ in $(seq 1 80); do
    headers=$(curl -s --max-time 2 -D - -o /dev/null "$url/" | tr -d '\r') && [ -n "$headers" ] && break
    sleep 0.1
done
page=$(curl -s --max-time 2 "$url/")
status_json=$(curl -s --max-time 2 "$url/api/status")
post=$(curl -s --max-time 2 -o /dev/null -w '%{http_code}' -X POST -d x=1 "$url/api/status")
wait "$bridge"
status=$?
[ "$status" -eq 124 ] || fail "the bridge ended by itself with status $status"
tr -d '\r' <"$out" >"$out.clean" && mv "$out.clean" "$out"
grep -q "^HTTP/1.1 200 OK" <<<"$headers" || fail "the page was not served: $headers"
grep -q "^Content-Security-Policy: default-src 'none'" <<<"$headers" || fail "no CSP: $headers"
grep -q "^X-Content-Type-Options: nosniff" <<<"$headers" || fail "no nosniff: $headers"
grep -q '<script src="/app.js"' <<<"$page" || fail "the page is not the bridge's: $page"
python3 -c 'import json,sys; s=json.loads(sys.argv[1]); i=s["interfaces"][0]; assert not i["connected"] and i["universe"]=="0A", s' "$status_json" ||
    fail "/api/status: $status_json"
[ "$post" = "405" ] || fail "a POST was answered $post"
grep -qx "universe 0:0:10 (port address 10)" "$out" || fail "no universe line"
grep -qx "destination 127.0.0.1" "$out" || fail "no destination line"
grep -qx "no interface found yet; looking for one every 5 s" "$out" || fail "no interface line"
grep -qx "web page at $url/" "$out" || fail "no web page line"
grep -qx "running the first interface present: universe 0:0:10, Art-Net to 127.0.0.1" "$out" ||
    fail "no line of what it runs with"
# Beside them, only a note of ticks skipped while wine was starting may come.
[ "$(grep -vc ' ticks of 25 ms skipped: ' "$out")" -eq 5 ] || fail "more than one line per change of state"
cat "$out"
echo "PASS"
