#!/usr/bin/env bash
# Sets up a fresh Debian machine for NUXKERM and builds it:
# installs the packages the build, the tests and the peers need, configures
# and builds into build/ (and build-asan/ with --asan).
#
#   scripts/setup.sh           packages + build/
#   scripts/setup.sh --asan    packages + build/ + build-asan/ (sanitizers)
#   scripts/setup.sh --werror  warnings are errors in these builds (CI)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
asan=0
werror=()
for arg in "$@"; do
  case "$arg" in
    --asan) asan=1 ;;
    --werror) werror=(-DNUXKERM_WERROR=ON) ;;
    *) echo "setup.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev
  ckermit gkermit socat
  xvfb xauth xdotool
  clang libclang-rt-dev
  binutils procps
  dpkg-dev man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}"
if [ $asan -eq 1 ]; then
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DNUXKERM_SANITIZE=ON "${werror[@]}"
fi
