#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite: the normal build,
# the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer), and a
# short run of each fuzzer (clang, build-fuzz/; scripts/fuzz.sh).
#
#   scripts/test.sh            everything
#   scripts/test.sh --no-asan  the normal build only (no sanitizer build, no fuzzing)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
asan=1
[ "${1:-}" = "--no-asan" ] && asan=0

if [ $asan -eq 1 ]; then "$top/scripts/setup.sh" --asan; else "$top/scripts/setup.sh"; fi

export QT_QPA_PLATFORM=offscreen
status=0
echo "== tests: build/"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 600 || status=1
if [ $asan -eq 1 ]; then
  echo "== tests: build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" -j "$jobs" --output-on-failure --timeout 900 || status=1
  echo "== fuzzing: build-fuzz/ (libFuzzer, 20 s a target)"
  "$top/scripts/fuzz.sh" || status=1
fi
exit $status
