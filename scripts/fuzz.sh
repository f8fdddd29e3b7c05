#!/usr/bin/env bash
# Builds the engine's libFuzzer programs with clang into build-fuzz/, runs the
# committed corpus through them, then fuzzes each target for a bounded time,
# all targets side by side.
#
#   scripts/fuzz.sh                        20 s a target (the CI run)
#   scripts/fuzz.sh --time 3600            an hour a target
#   scripts/fuzz.sh --time 600 line names  only these targets
#
# Targets: line packets decode sendinit names. Inputs that found new
# coverage are kept in build-fuzz/fuzz/<target>/corpus/, crashing ones are
# written to build-fuzz/fuzz/<target>/artifacts/; any crash fails the run.
# Replay a crash with build-fuzz/bin/fuzz_<target> <file> (or
# build/bin/replay_<target> <file> in the normal build). NUXKERM_FUZZ_BUILD
# names another build directory.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${NUXKERM_FUZZ_BUILD:-$top/build-fuzz}
seconds=20
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(line packets decode sendinit names)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (apt-get install clang libclang-rt-dev)" >&2
  exit 1
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNUXKERM_FUZZ=ON -DNUXKERM_FUZZ_SECONDS="$seconds" >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t" "replay_$t"); done
cmake --build "$build" -j "$jobs" --target "${build_targets[@]}"

pick=$(IFS='|'; echo "${targets[*]}")
# The scratch directories of the targets go below the build directory.
export TMPDIR="$build/fuzz/tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"

echo "== replay of the committed corpus"
ctest --test-dir "$build" -R "^fuzz\.replay\.($pick)\$" --output-on-failure

echo "== fuzzing ${targets[*]}, $seconds s each"
status=0
ctest --test-dir "$build" -L fuzz -R "^fuzz\.run\.($pick)\$" -j "${#targets[@]}" --output-on-failure || status=1

# What each target did, from the fuzzers' final lines.
awk '/^[0-9]+\/[0-9]+ Testing: fuzz\.run\./ { name = $3 }
     /^Done [0-9]+ runs in/ && name != "" { print "   " name ": " $0 }
     /^stat::peak_rss_mb/ && name != "" { name = "" }' "$build/Testing/Temporary/LastTest.log" || true
exit $status
