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
failed=()
current=""
step() { current=$*; echo; echo "== $*"; }
# A failure is noted with its step, and the failed tests of a ctest run are
# named, so that the end of the output (all a short log keeps) says what
# failed and where.
fail() { # [build dir whose ctest run failed]
  status=1
  failed+=("$current")
  local log=${1:+$1/Testing/Temporary/LastTestsFailed.log}
  if [ -n "$log" ] && [ -s "$log" ]; then
    while IFS= read -r line; do failed+=("    $line"); done < "$log"
  fi
}

build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$top/$dir" -DNUXKERM_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
}

step "tests: build/"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 600 || fail "$top/build"
if [ $full -eq 1 ]; then
  step "tests: build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" -j "$jobs" --output-on-failure --timeout 900 || fail "$top/build-asan"

  # The Release build is also the one that is installed and packaged, as a
  # packager would: under /usr, with Debian's library directory.
  step "build-release/: Release with GCC, unit tests, install and package checks"
  if build build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr; then
    ctest --test-dir "$top/build-release" -j "$jobs" "${unit[@]}" --output-on-failure --timeout 600 || fail "$top/build-release"
    # CI's machine is its own: there the package goes in with apt-get and
    # out again.
    dpkg=()
    [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && dpkg=(--dpkg)
    "$top/scripts/install-check.sh" --build "$top/build-release" "${dpkg[@]}" || fail
  else
    fail
  fi

  # The clang build is the fuzzers' build directory, built whole: the
  # instrumented copies only add the fuzz programs beside the normal ones.
  step "build-fuzz/: clang, every target, unit tests"
  if build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DNUXKERM_FUZZ=ON; then
    ctest --test-dir "$top/build-fuzz" -j "$jobs" "${unit[@]}" --output-on-failure --timeout 600 || fail "$top/build-fuzz"
  else
    fail
  fi

  step "fuzzing: build-fuzz/ (libFuzzer, 20 s a target)"
  "$top/scripts/fuzz.sh" || fail
fi

echo
if [ $status -eq 0 ]; then
  echo "== every step passed"
else
  echo "== failed:"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
