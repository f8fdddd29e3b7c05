#!/usr/bin/env bash
# The main job: sets up the machine, builds, and shows NUXKERM at work over a
# virtual null-modem, with no serial hardware.
#
# For now it shows what exists: the library and its exports, and the virtual
# null-modem carrying a Kermit transfer between two C-Kermit peers. Once the
# host program exists it sends files through the library instead.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

lib="$top/build/lib/libnuxkerm.so"
echo
echo "== the library: $lib"
nm -D --defined-only "$lib" | awk '$2 ~ /^[TD]$/ {print "   export " $3}'

work=$(mktemp -d)
nm_pid=""
cleanup() {
  [ -n "$nm_pid" ] && kill "$nm_pid" 2>/dev/null && wait "$nm_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$top/build/bin/nullmodem" --link-a "$work/com1" --link-b "$work/peer" >"$work/nm.out" 2>"$work/nm.err" &
nm_pid=$!
for _ in $(seq 100); do [ -e "$work/peer" ] && break; sleep 0.05; done
echo
echo "== the virtual null-modem: $(readlink "$work/com1") <-> $(readlink "$work/peer")"

mkdir -p "$work/send" "$work/recv"
head -c 200000 /dev/urandom > "$work/send/sample.bin"
kset="set carrier-watch off, set flow none, set speed 38400, set file type binary"
(cd "$work/recv" && timeout 60 kermit -Y -B -C "set line $work/peer, $kset, receive, exit" >"$work/recv.log" 2>&1) &
rpid=$!
sleep 0.5
start=$(date +%s.%N)
(cd "$work/send" && timeout 60 kermit -Y -B -C "set line $work/com1, $kset, send sample.bin, exit" >"$work/send.log" 2>&1)
wait $rpid
end=$(date +%s.%N)
if cmp -s "$work/send/sample.bin" "$work/recv/sample.bin"; then
  awk -v s="$start" -v e="$end" 'BEGIN { printf "   200000 bytes arrived byte-identical in %.2f s (%.0f bytes/s)\n", e - s, 200000 / (e - s) }'
else
  echo "   the transfer over the null-modem failed"; cat "$work/send.log" "$work/recv.log"; exit 1
fi
