#!/usr/bin/env bash
# The Windows executable under wine, on the X server in $DISPLAY: its dialog
# appears titled "Veldrin Interface", Escape closes it with exit status 255,
# and it has saved its two settings under the per-user registry key.
set -uo pipefail
exe=$1
run="$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run.sh"
key='HKCU\Software\Norvane lighting\VeldrinInterface'

fail() {
    echo "FAIL: $*"
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

[ -n "${DISPLAY:-}" ] || fail "no X server: DISPLAY is not set"
"$run" reg delete "$key" /f >/dev/null 2>&1

"$run" "$exe" &
pid=$!

# The dialog, once wine has started and mapped it.
window=""
for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name '^Veldrin Interface$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its dialog"
    sleep 0.5
done
[ -n "$window" ] || fail "no window titled \"Veldrin Interface\" within 60 s"
echo "found the dialog: window $window"

# A newly mapped window may not take the focus at once: retry the key.
for _ in $(seq 1 40); do
    xdotool windowfocus --sync "$window" key --clearmodifiers Escape 2>/dev/null
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || break
done
kill -0 "$pid" 2>/dev/null && fail "Escape did not close the dialog"

wait "$pid"
status=$?
[ "$status" -eq 255 ] || fail "exit status $status, expected 255"
echo "exit status 255"

stored=$("$run" reg query "$key" 2>/dev/null | tr -d '\r')
echo "$stored"
grep -Eq 'SendAddress[[:space:]]+REG_SZ[[:space:]]+127\.0\.0\.1$' <<<"$stored" ||
    fail "SendAddress was not saved as 127.0.0.1"
grep -Eq 'SendUniverse[[:space:]]+REG_SZ[[:space:]]+FF$' <<<"$stored" ||
    fail "SendUniverse was not saved as FF"
echo "PASS"
