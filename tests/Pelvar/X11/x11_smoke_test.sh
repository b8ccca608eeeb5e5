#!/usr/bin/env bash
# Clicks and types into the demo window with xdotool and checks what the
# demo printed. Skips (exit 0) without an X server or xdotool.
set -u
demo="${1:?usage: x11_smoke_test.sh path/to/cantivo-x11-demo}"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: no DISPLAY or no xdotool"
    exit 0
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
out="$work/out.txt"
HOME="$work" "$demo" 20 >"$out" 2>"$work/err.txt" &
pid=$!

wait_for() {
    for _ in $(seq 1 100); do
        grep -q "$1" "$out" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
fail() {
    echo "FAIL: $1"
    echo "--- demo output:"; cat "$out"
    echo "--- demo errors:"; cat "$work/err.txt"
    exit 1
}

wait_for '^ready' || fail "the demo did not start"
wid=""
for _ in $(seq 1 50); do
    wid="$(xdotool search --name '^Cantivo demo$' 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || fail "no demo window"

# The button covers (20, 20) to (140, 60) of the window.
xdotool mousemove --window "$wid" 60 40 click 1
wait_for '^clicked 1$' || fail "first click not seen"
sleep 0.5 # apart, so the second click is not a double click
xdotool mousemove --window "$wid" 80 50 click 1
wait_for '^clicked 2$' || fail "second click not seen"

# Key messages carry letters in upper case.
xdotool type --delay 50 "hi"
wait_for '^typed HI$' || fail "typing not seen"
xdotool key Return
wait "$pid"
status=$?
grep -q '^text HI$' "$out" || fail "no final text"
[ "$status" -eq 0 ] || fail "demo exited with $status"
echo "x11 smoke test passed"
exit 0
