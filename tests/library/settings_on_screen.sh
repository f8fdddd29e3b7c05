#!/bin/sh
# `nuxkerm settings` in a real window: the program shows the Communication
# Settings dialog on the X display, a user (xdotool) picks eight data bits
# and 38400 bit/s with the keyboard and presses Enter, and the program
# prints what the dialog gave back. Run under xvfb-run:
#
#   settings_on_screen.sh NUXKERM NULLMODEM
#
# Exits 0 on success, 77 when xdotool is missing, 1 otherwise.
set -eu
nuxkerm=$1
nullmodem=$2
command -v xdotool >/dev/null || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/nuxkerm-settings.XXXXXX")
nm_pid=""
prog_pid=""
end() { # pid
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
trap 'end "$prog_pid"; end "$nm_pid"; rm -rf "$work"' EXIT

"$nullmodem" --quiet --link-a "$work/a" --link-b "$work/b" >/dev/null &
nm_pid=$!
for _ in $(seq 100); do [ -e "$work/a" ] && break; sleep 0.05; done

"$nuxkerm" settings --device "$work/a" --baud 19200 --data-bits 7 >"$work/out" 2>"$work/err" &
prog_pid=$!
window=$(timeout 20 xdotool search --sync --name '^Communication Settings$' | head -n 1)
[ -n "$window" ] || { echo "the dialog did not appear" >&2; cat "$work/err" >&2; exit 1; }
# Alt+8: the "8" data bits button; Alt+B: the speed list, where Down moves
# from 19200 to 38400; Enter: OK, the default button.
xdotool windowfocus --sync "$window" key --delay 50 alt+8 alt+b Down Return

for _ in $(seq 200); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$prog_pid" || status=$?
prog_pid=""
expected="--port COM1 --baud 38400 --parity none --data-bits 8 --stop-bits 1"
got=$(cat "$work/out")
if [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
  echo "exit $status, printed '$got', expected '$expected'" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "nuxkerm settings printed: $got"
