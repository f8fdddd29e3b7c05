#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite: the normal build,
# the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer), a
# Release build with GCC (build, unit tests, then installed and packaged:
# scripts/install-check.sh) and a clang build (build, unit tests), and a short
# run of each fuzzer (clang, build-fuzz/; scripts/fuzz.sh). Warnings are
# errors in every one of these builds.
#
#   scripts/test.sh            everything
#   scripts/test.sh --no-asan  the normal build only (no sanitizer build, no
#                              Release or clang build, no fuzzing)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
full=1
[ "${1:-}" = "--no-asan" ] && full=0

if [ $full -eq 1 ]; then "$top/scripts/setup.sh" --werror --asan; else "$top/scripts/setup.sh" --werror; fi

export QT_QPA_PLATFORM=offscreen
# The real-time groups run in the normal and the sanitizer build; the other
# builds are there for their warnings and their unit tests.
unit=(-LE 'fuzz|faults|interop|soak')
status=0
step() { echo; echo "== $*"; }

build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$top/$dir" -DNUXKERM_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
}

step "tests: build/"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 600 || status=1
if [ $full -eq 1 ]; then
  step "tests: build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" -j "$jobs" --output-on-failure --timeout 900 || status=1

  # The Release build is also the one that is installed and packaged, as a
  # packager would: under /usr, with Debian's library directory.
  step "build-release/: Release with GCC, unit tests, install and package checks"
  if build build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr; then
    ctest --test-dir "$top/build-release" -j "$jobs" "${unit[@]}" --output-on-failure --timeout 600 || status=1
    # CI's machine is its own: there the package goes in with apt-get and
    # out again.
    dpkg=()
    [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && dpkg=(--dpkg)
    "$top/scripts/install-check.sh" --build "$top/build-release" "${dpkg[@]}" || status=1
  else
    status=1
  fi

  # The clang build is the fuzzers' build directory, built whole: the
  # instrumented copies only add the fuzz programs beside the normal ones.
  step "build-fuzz/: clang, every target, unit tests"
  if build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DNUXKERM_FUZZ=ON; then
    ctest --test-dir "$top/build-fuzz" -j "$jobs" "${unit[@]}" --output-on-failure --timeout 600 || status=1
  else
    status=1
  fi

  step "fuzzing: build-fuzz/ (libFuzzer, 20 s a target)"
  "$top/scripts/fuzz.sh" || status=1
fi
exit $status
