#!/usr/bin/env bash
# The main job: sets up the machine, builds, and runs a real Kermit transfer
# through NUXKERM with no serial hardware. A virtual null-modem joins two
# pseudo-terminals; `nuxkerm server` listens on one end in a scratch folder,
# `nuxkerm send` sends sample files (text, binary with every byte value, an
# empty file) from the other and finishes the server; every file must arrive
# byte-identical.
#
#   scripts/main-job.sh
#
# The dialogs run on Qt's offscreen platform unless QT_QPA_PLATFORM names
# another (QT_QPA_PLATFORM=xcb shows them on an X display). MAIN_JOB_BAUD=N
# holds the virtual line to N bits per second (default: as fast as it goes).
# Exits non-zero on any failure; every step is bounded by a timeout, and
# what the job starts it ends by its process id.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$top/scripts/lib.sh"
"$top/scripts/setup.sh"

bin="$top/build/bin"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
baud="${MAIN_JOB_BAUD:-0}"

work=$(mktemp -d "${TMPDIR:-/tmp}/nuxkerm-main-job.XXXXXX")
# Qt wants a private runtime directory; without one it says so on every run.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

nm_pid=""
server_pid=""
cleanup() {
  stop "$server_pid"
  stop "$nm_pid"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "main job FAILED: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# Waits (bounded) until the process has the device open and sits in a read
# or poll: a packet sent earlier could be lost to the opening of the line.
wait_listening() { # pid device seconds
  local pid=$1 device dev_real deadline
  dev_real=$(readlink -f "$2")
  deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $dev_real\$"; then
      # read, poll, select, pselect6, ppoll, epoll_wait, epoll_pwait
      case "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" in
        0|7|23|232|270|271|281) return 0 ;;
      esac
    fi
    sleep 0.05
  done
  return 1
}

echo
echo "== the virtual null-modem"
"$bin/nullmodem" --baud "$baud" --link-a "$work/com-a" --link-b "$work/com-b" >"$work/nullmodem.log" 2>&1 &
nm_pid=$!
for _ in $(seq 100); do [ -e "$work/com-a" ] && [ -e "$work/com-b" ] && break; sleep 0.05; done
[ -e "$work/com-a" ] && [ -e "$work/com-b" ] || fail "the null-modem did not come up"
echo "   end A $(readlink "$work/com-a")  <->  end B $(readlink "$work/com-b")" \
     "($( [ "$baud" = 0 ] && echo "no speed limit" || echo "$baud bit/s"))"

echo
echo "== sample files"
mkdir -p "$work/outbox" "$work/inbox"
perl -e 'for my $n (1..1500) { print "line $n: the quick brown fox jumps over the lazy dog\n" }' >"$work/outbox/words.txt"
# 256 blocks of 256 bytes, each block every byte value once, in another order.
perl -e 'binmode STDOUT; for my $r (0..255) { print map { chr(($_ * 167 + $r * 61) % 256) } 0..255 }' \
  >"$work/outbox/every-byte.bin"
: >"$work/outbox/empty.dat"
files=(words.txt every-byte.bin empty.dat)
for f in "${files[@]}"; do printf '   %-16s %7d bytes\n' "$f" "$(stat -c %s "$work/outbox/$f")"; done

echo
echo "== nuxkerm server on end A, in $work/inbox"
# No timeout wrapper, so that the pid is the server's own: the wait for its
# end below is bounded, and the clean-up ends it by that pid.
(cd "$work/inbox" && exec "$bin/nuxkerm" server --device "$work/com-a" --baud 38400) >"$work/server.log" 2>&1 &
server_pid=$!
wait_listening "$server_pid" "$work/com-a" 20 || fail "the server never listened on end A"
echo "   listening (pid $server_pid)"

echo
echo "== nuxkerm send on end B: ${files[*]}"
start=$(date +%s.%N)
send_status=0
(cd "$work/outbox" && timeout 120 "$bin/nuxkerm" send --device "$work/com-b" --baud 38400 "${files[@]}") \
  >"$work/send.log" 2>&1 || send_status=$?
end=$(date +%s.%N)
[ "$send_status" -eq 0 ] || fail "nuxkerm send exited with $send_status"
echo "   sent, and the server told to finish"

server_status=0
for _ in $(seq 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
wait "$server_pid" || server_status=$?
server_pid=""
[ "$server_status" -eq 0 ] || fail "nuxkerm server exited with $server_status"
echo "   the server ended on the FINISH (exit 0)"

echo
echo "== what arrived"
total=0
for f in "${files[@]}"; do
  [ -e "$work/inbox/$f" ] || fail "$f did not arrive"
  cmp -s "$work/outbox/$f" "$work/inbox/$f" || fail "$f arrived different"
  size=$(stat -c %s "$work/inbox/$f")
  total=$((total + size))
  printf '   %-16s %7d bytes  byte-identical\n' "$f" "$size"
done
# The files go as one batch, which ends with a pause of one second after
# its Break.
awk -v s="$start" -v e="$end" -v n="$total" -v k="${#files[@]}" 'BEGIN {
  t = e - s
  printf "   %d files, %d bytes in %.2f s: %.0f bytes/s overall", k, n, t, n / t
  if (t > 1) printf ", %.0f bytes/s without the 1 s pause that ends the batch", n / (t - 1)
  printf "\n"
}'
echo
echo "main job done"
