#!/usr/bin/env bash
# The whole fault matrix: every case of tests/faults with bigger files, in
# parallel shards, then the table of what happened (markdown) on standard
# output and in BUILD/faults-table.md.
#
#   scripts/faults.sh [--build DIR] [--size BYTES] [--jobs N] [--filter GTEST_FILTER] [--no-build]
#
# Defaults: build/ (configured and built here if need be), 262144 bytes,
# 4 shards. Exit status 1 when any case broke an invariant (the table says
# which, and the shard logs beside it why).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
size=262144
jobs=4
filter="*"
make=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --size) size=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --no-build) make=0; shift ;;
    *) echo "usage: $0 [--build DIR] [--size BYTES] [--jobs N] [--filter GTEST_FILTER] [--no-build]" >&2; exit 2 ;;
  esac
done

if [ $make -eq 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target test_faults >/dev/null
fi

command -v kermit >/dev/null || echo "faults: C-Kermit (package ckermit) is not installed; its cases are skipped" >&2

out="$build/faults"
rm -rf "$out"
mkdir -p "$out"
rows="$out/rows.txt"
: >"$rows"

export QT_QPA_PLATFORM=offscreen NUXKERM_FAULTS=full NUXKERM_FAULTS_SIZE="$size" NUXKERM_FAULTS_ROWS="$rows"
started=$(date +%s)
pids=()
for ((i = 0; i < jobs; i++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i \
    "$build/bin/test_faults" --gtest_filter="$filter" >"$out/shard-$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
elapsed=$(( $(date +%s) - started ))

table="$build/faults-table.md"
{
  echo "Fault matrix: 38400 bps, binary file of $size bytes, $(date -u +%Y-%m-%d), ${elapsed} s wall in $jobs shards."
  echo
  echo "| case | ends | fault | result | ended | time (s) | identical | received (bytes) | notes |"
  echo "|---|---|---|---|---|---|---|---|---|"
  sort "$rows" | cut -f2-
} >"$table"
cat "$table"
if [ $status -ne 0 ]; then
  echo >&2
  echo "faults: some cases failed; see $out/shard-*.log:" >&2
  grep -h '^\[  FAILED  \] Line/' "$out"/shard-*.log | sort -u >&2 || true
fi
exit $status
