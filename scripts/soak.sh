#!/usr/bin/env bash
# The soak run: many small files and one big file in each direction between
# nuxkerm and C-Kermit over the virtual null-modem, with the nuxkerm
# process's peak memory and open descriptors recorded, against baseline runs
# of one small file and of a 1 MiB file. Every file must arrive
# byte-identical, both programs must exit 0, the descriptors must not grow
# and the peak RSS of a loaded run must stay within the baseline's plus
# 20% + 4 MiB. The table (markdown) goes to standard output and to
# BUILD/soak-table.md; progress to standard error.
#
#   scripts/soak.sh [--files N] [--big-size BYTES] [--direction send|receive|both]
#                   [--short] [--limit SECONDS] [--build DIR] [--no-build] [--keep]
#
# Defaults: 1000 files, 104857600 bytes (100 MiB), both directions, build/
# (configured RelWithDebInfo and built here if need be). --short is the CI
# form: 30 files and 8 MiB. "send" is `nuxkerm send` (then FINISH) to a
# C-Kermit server; "receive" is C-Kermit's SEND then FINISH to `nuxkerm
# server`. Our sender pauses 1 s after each file, so 1000 files take about
# 17 minutes that way. A run still going after --limit seconds (default
# 60, plus 3 a file and 1 for every 100 kB) is killed and reported as
# stuck. Exit status: 0 all held, 1 something did not (the
# table's last column says what; the failing run's directory is kept), 2 a
# usage error, 77 C-Kermit is not installed. Every wait is bounded, and what
# the run starts it ends by its process id.
set -euo pipefail
shopt -s nullglob

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
files=1000
big=104857600
direction=both
make=1
keep=0
limit_all=""
usage() {
  echo "usage: $0 [--files N] [--big-size BYTES] [--direction send|receive|both] [--short] [--limit SECONDS] [--build DIR] [--no-build] [--keep]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --files) [ $# -ge 2 ] || usage; files=$2; shift 2 ;;
    --big-size) [ $# -ge 2 ] || usage; big=$2; shift 2 ;;
    --direction) [ $# -ge 2 ] || usage; direction=$2; shift 2 ;;
    --short) files=30; big=$((8 * 1048576)); shift ;;
    --limit) [ $# -ge 2 ] || usage; limit_all=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || usage; build=$(realpath -m "$2"); shift 2 ;;
    --no-build) make=0; shift ;;
    --keep) keep=1; shift ;;
    *) usage ;;
  esac
done
[[ $files =~ ^[0-9]+$ ]] && [ "$files" -ge 1 ] && [ "$files" -le 9999 ] || usage
[[ $big =~ ^[0-9]+$ ]] && [ "$big" -ge 1 ] || usage
[ -z "$limit_all" ] || { [[ $limit_all =~ ^[0-9]+$ ]] && [ "$limit_all" -ge 1 ]; } || usage
case "$direction" in
  send) directions=(send) ;;
  receive) directions=(receive) ;;
  both) directions=(send receive) ;;
  *) usage ;;
esac

say() { echo "soak: $*" >&2; }

if ! command -v kermit >/dev/null; then
  say "C-Kermit (package ckermit) is not installed; skipped"
  exit 77
fi

if [ $make -eq 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" \
    --target nuxkerm nuxkerm_host nullmodem soak_files >/dev/null
fi
bin="$build/bin"
for program in nuxkerm nullmodem soak_files; do
  [ -x "$bin/$program" ] || { say "$bin/$program is not built"; exit 1; }
done

baseline_big=1048576
# A loaded run may use this much more memory than its baseline: allocator
# and Qt caches may settle a little differently from run to run, while a
# buffer that grows with the file, or a leak of 10 KiB a file over 1000
# files (100 bytes a packet over 100 MiB), shows above it.
rss_percent=20
rss_slack_kb=4096
# A sanitizer build's memory is mostly the sanitizer's: freed blocks wait
# in its quarantine (up to 256 MiB) before they are used again, so its peak
# grows with the traffic. There the figures are shown but not held; its
# leak checker judges the memory instead, at nuxkerm's exit.
sanitized=0
grep -q '^NUXKERM_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1

work=$(mktemp -d "${TMPDIR:-/tmp}/nuxkerm-soak.XXXXXX")
export QT_QPA_PLATFORM=offscreen
# In a sanitizer build: what the system's libraries keep for the life of
# the process is not ours to free.
export LSAN_OPTIONS="suppressions=$top/tests/platform/lsan_display.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Qt wants a private runtime directory; without one it says so on every run.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

nm_pid=""
ours_pid=""
theirs_pid=""
stop() { # pid: ends it if it still runs, and reaps it
  local pid=$1
  [ -n "$pid" ] || return 0
  if running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
failed_runs=0
cleanup() {
  stop "$ours_pid"
  stop "$theirs_pid"
  stop "$nm_pid"
  if [ $failed_runs -eq 0 ] && [ $keep -eq 0 ]; then
    rm -rf "$work"
  else
    say "files and logs kept in $work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# True while the process runs (a zombie has ended: it only waits to be reaped).
running() { # pid
  local key value
  [ -r "/proc/$1/status" ] || return 1
  while read -r key value _; do
    [ "$key" = State: ] && { [ "$value" != Z ]; return; }
  done 2>/dev/null <"/proc/$1/status"
  return 1
}

# The process's open descriptors as `ls -l` lists them. A descriptor closed
# while ls looks makes it complain and fail; what it listed still counts.
fd_listing() { # pid
  listing=$(ls -l "/proc/$1/fd" 2>/dev/null || true)
}

# True when the listing holds the device.
holds() { # device
  case $'\n'"$listing"$'\n' in *"-> $1"$'\n'*) return 0 ;; esac
  return 1
}

# Waits (bounded) until the process has the device open and sits in a read
# or poll: a packet sent earlier could be lost to the opening of the line.
wait_listening() { # pid device seconds
  local pid=$1 device=$2 deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    running "$pid" || return 1
    fd_listing "$pid"
    if holds "$device"; then
      # read, poll, select, pselect6, ppoll, epoll_wait, epoll_pwait
      case "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" in
        0|7|23|232|270|271|281) return 0 ;;
      esac
    fi
    sleep 0.05
  done
  return 1
}

# Waits (bounded) for the process to end; sets status to its exit status,
# or to "killed" after the deadline (and then ends it).
wait_end() { # pid deadline(SECONDS)
  local pid=$1 deadline=$2
  while running "$pid" && [ $SECONDS -lt "$deadline" ]; do sleep 0.1; done
  if running "$pid"; then
    stop "$pid"
    status=killed
  else
    status=0
    wait "$pid" || status=$?
  fi
}

# Samples the nuxkerm process every 0.1 s until it ends or the deadline
# passes. Peak RSS is its high-water mark (VmHWM), which the kernel keeps, so
# the sampling misses at most what the last 0.1 s added. Descriptors are
# counted over the transfer: from the first sample with the line open and
# the first file begun at the receiving end ("early") to the last with the
# line still open ("late"; the port closes first at the end), with the
# fewest and the most in between.
sample_run() { # pid device receiving-dir deadline samples-file
  local pid=$1 device=$2 dir=$3 deadline=$4 log=$5
  local listing key value hwm line count open begun
  peak_kb=0 fds_early="" fds_late="" fds_min="" fds_max=""
  : >"$log"
  while [ $SECONDS -lt "$deadline" ]; do
    running "$pid" || return 0
    # Looked at before the descriptors: a file begun after the listing
    # would count a listing from before the sender opened it as "early".
    begun=0
    compgen -G "$dir/*" >/dev/null && begun=1
    hwm=""
    while read -r key value _; do
      [ "$key" != VmHWM: ] || hwm=$value
    done 2>/dev/null <"/proc/$pid/status" || true
    fd_listing "$pid"
    # Ended between the looks: this sample is not whole.
    running "$pid" || return 0
    count=0
    while IFS= read -r line; do
      case "$line" in *' -> '*) count=$((count + 1)) ;; esac
    done <<<"$listing"
    open=0
    holds "$device" && open=1
    [ -z "$hwm" ] || [ "$hwm" -le "$peak_kb" ] || peak_kb=$hwm
    if [ $open -eq 1 ]; then
      if [ -z "$fds_early" ] && [ $begun -eq 1 ]; then
        fds_early=$count fds_min=$count fds_max=$count
      fi
      if [ -n "$fds_early" ]; then
        fds_late=$count
        [ "$count" -ge "$fds_min" ] || fds_min=$count
        [ "$count" -le "$fds_max" ] || fds_max=$count
      fi
    fi
    echo "$EPOCHREALTIME $hwm $count $open" >>"$log"
    sleep 0.1
  done
  return 1
}

c_kermit_settings() { # device
  # The settings under which C-Kermit and this side interoperate: one
  # packet at a time, 990-byte packets, every control character prefixed,
  # no repeat counts, no attributes. Block check 1 is what C-Kermit asks
  # for as the sender; as the receiver it takes what our Send-Init asks.
  local list=(
    "set line $1"
    "set carrier-watch off"
    "set flow none"
    "set parity none"
    "set window 1"
    "set streaming off"
    "set block-check 1"
    "set receive packet-length 990"
    "set send packet-length 990"
    "set prefixing all"
    "set repeat counts off"
    "set attributes off"
    "set file type binary"
    "set transfer mode manual"
    "set file collision overwrite"
    "set send pathnames off"
    "set receive pathnames off"
    "set protocol kermit {} {} {}"
  )
  local IFS=,
  echo "${list[*]}"
}

summary=()
# One run: direction (send|receive), a short name for its directory, the
# load as the table names it, then the data files.
run() { # direction name load file...
  local dir=$1 name="$1-$2" load=$3; shift 3
  local rundir out in n bytes f base
  rundir="$work/$name"
  out="$rundir/out"
  in="$rundir/in"
  mkdir -p "$out" "$in"
  n=$#
  bytes=0
  for f in "$@"; do
    base=$(basename "$f")
    # C-Kermit sends names in upper case (its file-name conversion); it and
    # our server store such names in lower case, as the files are named.
    ln "$f" "$out/$base"
    bytes=$((bytes + $(stat -c %s "$f")))
  done
  local limit=${limit_all:-$((60 + 3 * n + bytes / 100000))}
  say "$name: $n file(s), $bytes bytes (limit ${limit} s)"

  "$bin/nullmodem" --quiet --link-a "$rundir/com-a" --link-b "$rundir/com-b" >"$rundir/nullmodem.log" 2>&1 &
  nm_pid=$!
  for _ in $(seq 100); do [ -e "$rundir/com-a" ] && [ -e "$rundir/com-b" ] && break; sleep 0.05; done
  local end_a end_b
  end_a=$(readlink -f "$rundir/com-a" 2>/dev/null || true)
  end_b=$(readlink -f "$rundir/com-b" 2>/dev/null || true)

  local result="" ours_status="-" theirs_status="-" started ended receiving settings
  peak_kb=0 fds_early="" fds_late="" fds_min="" fds_max=""
  settings=$(c_kermit_settings "$end_b")
  if [ ! -e "$end_a" ] || [ ! -e "$end_b" ]; then
    result="the null-modem did not come up"
  elif [ "$dir" = send ]; then
    receiving=$in
    (cd "$in" && exec kermit -Y -B -C "$settings, server, exit") >"$rundir/kermit.log" 2>&1 &
    theirs_pid=$!
    if wait_listening "$theirs_pid" "$end_b" 20; then
      started=$EPOCHREALTIME
      # No wrapper, so that the pid sampled is nuxkerm's own; the sampling
      # bounds the wait.
      (cd "$out" && exec "$bin/nuxkerm" send --device "$end_a" --baud 38400 *) >"$rundir/nuxkerm.log" 2>&1 &
      ours_pid=$!
    else
      result="C-Kermit's server never listened"
    fi
  else
    receiving=$in
    (cd "$in" && exec "$bin/nuxkerm" server --device "$end_a" --baud 38400) >"$rundir/nuxkerm.log" 2>&1 &
    ours_pid=$!
    if wait_listening "$ours_pid" "$end_a" 20; then
      started=$EPOCHREALTIME
      # A C-Kermit server flushes its input between transactions; the
      # pause keeps the FINISH out of that.
      (cd "$out" && exec kermit -Y -B -C "$settings, send *, msleep 300, finish, exit") \
        >"$rundir/kermit.log" 2>&1 &
      theirs_pid=$!
    else
      result="nuxkerm server never listened"
    fi
  fi

  if [ -n "$ours_pid" ] && [ -n "$theirs_pid" ]; then
    local deadline=$((SECONDS + limit))
    if sample_run "$ours_pid" "$end_a" "$receiving" "$deadline" "$rundir/samples.txt"; then
      status=0
      wait "$ours_pid" || status=$?
    else
      stop "$ours_pid"
      status=killed
      result="stuck: killed after ${limit} s"
    fi
    ended=$EPOCHREALTIME
    ours_status=$status
    ours_pid=""
    # C-Kermit ends on the FINISH, or (sending) right after it; with our
    # end gone the line is dead and the wait short.
    local grace=30
    [ "$ours_status" != killed ] || grace=5
    wait_end "$theirs_pid" $((SECONDS + grace))
    theirs_status=$status
    theirs_pid=""
  fi
  stop "$ours_pid"; ours_pid=""
  stop "$theirs_pid"; theirs_pid=""
  stop "$nm_pid"; nm_pid=""

  # Every file there and byte-identical, and nothing else.
  local same=0 differ=() arrived=("$in"/*)
  for f in "$out"/*; do
    if cmp -s "$f" "$in/$(basename "$f")"; then
      same=$((same + 1))
    else
      differ+=("$(basename "$f")")
    fi
  done
  local identical="$same/$n"
  [ "$same" -eq "$n" ] && [ "${#arrived[@]}" -eq "$n" ] && identical=yes

  if [ -z "$result" ]; then
    [ "$ours_status" = 0 ] || result="nuxkerm exited $ours_status"
    [ "$theirs_status" = 0 ] || result="${result:+$result; }C-Kermit exited $theirs_status"
    [ ${#differ[@]} -eq 0 ] || result="${result:+$result; }differ or missing: ${differ[*]:0:5}"
    [ "${#arrived[@]}" -eq "$n" ] || result="${result:+$result; }${#arrived[@]} files arrived"
    [ -n "$fds_early" ] || result="${result:+$result; }no sample with the first file begun"
  fi
  if [ -n "$fds_early" ] && [ "$fds_late" -gt "$fds_early" ]; then
    result="${result:+$result; }descriptors grew from $fds_early to $fds_late"
  fi

  local wall="-"
  [ -z "${ended:-}" ] || wall=$(awk -v s="$started" -v e="$ended" 'BEGIN { printf "%.1f", e - s }')
  run_peak_kb=$peak_kb
  run_fds_max=${fds_max:-0}
  run_row="| $dir | $load | $n | $bytes | $wall | $(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }') | ${fds_early:--}/${fds_late:--}/${fds_min:--}/${fds_max:--} | $identical | ${result:-ok} |"
  if [ -n "$result" ]; then
    failed_runs=$((failed_runs + 1))
    say "$name FAILED: $result (kept in $rundir)"
    for log in "$rundir"/nuxkerm.log "$rundir"/kermit.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 10 "$log" >&2; }
    done
  else
    say "$name: ok, $wall s, peak RSS $((peak_kb / 1024)) MiB, fds $fds_early/$fds_late/$fds_min/$fds_max"
    # The big runs leave hundreds of MiB: keep only the figures.
    [ $keep -eq 1 ] || rm -rf "$in" "$out"
  fi
  rows+=("$run_row")
}

# Holds the loaded run against its baseline: peak RSS within the margin, and
# at most two more descriptors at any time (a received file and the folder it
# is written in, or a sent file, may be open in one sample and not in the
# other); a leak shows in the early/late count of each run.
compare() { # direction what baseline_kb baseline_fds loaded_kb loaded_fds
  local dir=$1 what=$2 base_kb=$3 base_fds=$4 kb=$5 fds=$6
  local limit_kb=$((base_kb + base_kb * rss_percent / 100 + rss_slack_kb))
  local verdict=ok
  if [ "$fds" -gt $((base_fds + 2)) ]; then
    verdict="FAILED: more descriptors than the baseline"
    failed_runs=$((failed_runs + 1))
  elif [ $sanitized -eq 1 ]; then
    verdict="ok (peak RSS not held: sanitizer build)"
  elif [ "$kb" -gt "$limit_kb" ]; then
    verdict="FAILED: peak RSS above the limit"
    failed_runs=$((failed_runs + 1))
  fi
  summary+=("$(awk -v d="$dir" -v w="$what" -v b="$base_kb" -v k="$kb" -v l="$limit_kb" -v bf="$base_fds" -v f="$fds" -v v="$verdict" 'BEGIN {
    printf "- %s, %s: peak RSS %.1f MiB vs %.1f MiB baseline (%+.1f MiB, limit %.1f MiB), max fds %d vs %d: %s",
      d, w, k / 1024, b / 1024, (k - b) / 1024, l / 1024, f, bf, v }')")
}

say "work in $work"
data="$work/data"
"$bin/soak_files" small "$data/one" 1
"$bin/soak_files" small "$data/many" "$files"
"$bin/soak_files" big "$data/one-mib.bin" "$baseline_big"
"$bin/soak_files" big "$data/big.bin" "$big"
many_files=("$data/many"/*)
many_bytes=$(cat "${many_files[@]}" | wc -c)

rows=()
started_all=$SECONDS
for dir in "${directions[@]}"; do
  run "$dir" one "1 small (baseline)" "$data/one"/*
  one_kb=$run_peak_kb one_fds=$run_fds_max
  run "$dir" many "$files small" "${many_files[@]}"
  compare "$dir" "$files files vs 1" "$one_kb" "$one_fds" "$run_peak_kb" "$run_fds_max"
  run "$dir" mib "1 MiB (baseline)" "$data/one-mib.bin"
  mib_kb=$run_peak_kb mib_fds=$run_fds_max
  run "$dir" big "$big bytes" "$data/big.bin"
  compare "$dir" "$big bytes vs 1 MiB" "$mib_kb" "$mib_fds" "$run_peak_kb" "$run_fds_max"
done
elapsed=$((SECONDS - started_all))
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ $sanitized -eq 1 ]; then
  build_type="${build_type:-?}, sanitizers: the memory figures are mostly theirs"
fi

table="$build/soak-table.md"
{
  echo "Soak run, $(date -u +%Y-%m-%d): $files small files ($many_bytes bytes), big file $big bytes;" \
       "virtual null-modem without a speed limit, nuxkerm --baud 38400 and C-Kermit $(dpkg-query -W -f='${Version}' ckermit 2>/dev/null || echo '(version unknown)');" \
       "$elapsed s in all; build $build (${build_type:-type unknown})."
  echo "Peak RSS is the nuxkerm process's VmHWM (MiB). Its open descriptors, sampled every 0.1 s from the first file's start at the receiving end to the port's close: early (first sample), late (last sample), min and max."
  echo
  echo "| direction | load | files | bytes | wall s | peak RSS MiB | fds early/late/min/max | identical | result |"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Flat: a loaded run's peak RSS may exceed its baseline's by ${rss_percent}% + $((rss_slack_kb / 1024)) MiB, its descriptors by 1."
  echo
  printf '%s\n' "${summary[@]}"
} >"$table"
cat "$table"
if [ $failed_runs -ne 0 ]; then
  say "$failed_runs check(s) failed"
  exit 1
fi
