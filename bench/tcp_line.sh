#!/bin/bash
# 1 MiB over a raw TCP connection, as to a serial line on the network: a
# listener on the loopback address passes the connection on to a C-Kermit
# server on a pseudo-terminal (socat, as ser2net does to a real line). The
# senders: C-Kermit's own raw TCP connection (set host ... /raw-socket),
# nuxkerm send --device tcp:HOST:PORT, and nuxkerm on a socat pseudo-terminal
# joined to the same TCP port. Prints each run's seconds and its ratio to
# C-Kermit's mean in the same run.
#
#   bench/tcp_line.sh BUILD_DIR [RUNS]
set -u
build=${1:?usage: tcp_line.sh BUILD_DIR [RUNS]}
runs=${2:-3}
nuxkerm=$(realpath "$build")/bin/nuxkerm
for p in kermit socat "$nuxkerm"; do
  command -v "$p" >/dev/null || { echo "tcp_line.sh: $p is not there" >&2; exit 2; }
done
work=$(mktemp -d /tmp/nuxkerm-tcp-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
head -c 1048576 /dev/urandom >"$work/out/big.bin"
port=$((20000 + RANDOM % 20000))

# One send: $1 the row's name, $2 the sender's command (run in out/).
one() {
  rm -f "$work/in/big.bin" "$work/pty" "$work/near"
  timeout 60 socat PTY,link="$work/pty",rawer TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr 2>/dev/null &
  local listener=$!
  while [ ! -e "$work/pty" ]; do sleep 0.05; done
  (cd "$work/in" && exec timeout 60 kermit -Y -l "$work/pty" \
      -C "set carrier-watch off,set flow none,set file type binary,server" >/dev/null 2>&1) &
  local server=$!
  sleep 0.8
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$work/out" && eval "$2") >/dev/null 2>&1
  local rc=$?
  t1=$(date +%s.%N)
  wait "$server" 2>/dev/null
  kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null
  if [ $rc -ne 0 ] || ! cmp -s "$work/out/big.bin" "$work/in/big.bin"; then
    echo "tcp_line.sh: $1 failed (exit $rc or the file differs)" >&2; exit 1
  fi
  echo "$t1 - $t0" | bc
}

ckermit="kermit -Y -C 'set host 127.0.0.1 $port /raw-socket,set file type binary,send big.bin,finish,exit'"
ours="'$nuxkerm' send --device tcp:127.0.0.1:$port big.bin"
viapty="socat PTY,link='$work/near',rawer TCP:127.0.0.1:$port & while [ ! -e '$work/near' ]; do sleep 0.05; done; '$nuxkerm' send --device '$work/near' big.bin; r=\$?; kill %1; exit \$r"

declare -A total
for name in ckermit ours viapty; do total[$name]=0; done
for ((i = 0; i < runs; i++)); do
  for name in ckermit ours viapty; do
    s=$(one "$name" "${!name}") || exit 1
    total[$name]=$(echo "${total[$name]} + $s" | bc)
  done
done
base=$(echo "scale=6; ${total[ckermit]} / $runs" | bc)
printf '%-44s %8s %8s\n' "1 MiB over raw TCP to a C-Kermit server" seconds ratio
for name in ckermit ours viapty; do
  mean=$(echo "scale=6; ${total[$name]} / $runs" | bc)
  case $name in
    ckermit) label="C-Kermit, set host /raw-socket" ;;
    ours) label="nuxkerm send --device tcp:HOST:PORT" ;;
    viapty) label="nuxkerm send on a socat pty to the port" ;;
  esac
  printf '%-44s %8.2f %8.2f\n' "$label" "$mean" "$(echo "scale=6; $mean / $base" | bc)"
done
