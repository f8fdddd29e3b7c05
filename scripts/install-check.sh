#!/usr/bin/env bash
# Checks NUXKERM as a user gets it: installed with `cmake --install` into a
# clean prefix, and as the Debian package that CPack makes. For each, the
# files are where the GNU directories put them, `nuxkerm --help` and
# `man -l` on the page work, the example host (examples/) builds against it
# with pkg-config and with CMake, and one transfer runs over the virtual
# null-modem: the installed `nuxkerm server` on one end receives a file that
# the example sends from the other, and the server is seen loading the
# installed library (not the build tree's) and, without a display, nothing
# of Qt Gui or Widgets nor the dialogs' object.
#
#   scripts/install-check.sh [--build DIR] [--dpkg]
#
# --build DIR: a configured and built tree (default build-release/, which
# scripts/test.sh configures with -DCMAKE_INSTALL_PREFIX=/usr). --dpkg (as
# root): install the package with apt-get on this machine, check it under
# /usr, and purge it again; without it the package is unpacked into a
# scratch root with dpkg -x. Every step is bounded by a timeout.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$top/scripts/lib.sh"
build="$top/build-release"
dpkg_install=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --dpkg) dpkg_install=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "install-check.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nuxkerm-install.XXXXXX")
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
nm_pid=""
server_pid=""
installed_pkg=0
cleanup() {
  stop "$server_pid"
  stop "$nm_pid"
  [ $installed_pkg -eq 0 ] || dpkg -P nuxkerm >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

libdir_rel=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$libdir_rel" ] || fail "$build is not a configured build tree"

# check PREFIX LIBDIR NAME [PKG_CONFIG]: everything on one installed tree.
check() {
  local prefix=$1 libdir=$2 name=$3 pkgconfig=${4:-pkg-config}
  local out="$work/$name"
  local page=${page_elsewhere:-$prefix/share/man/man1/nuxkerm.1.gz}
  mkdir -p "$out"

  step "$name: files"
  for f in "$libdir/libnuxkerm.so.0" "$libdir/libnuxkerm.so" "$libdir/nuxkerm/nuxkerm-dialogs.so" \
           "$prefix/include/nuxkerm.h" \
           "$prefix/bin/nuxkerm" "$libdir/pkgconfig/nuxkerm.pc" "$libdir/cmake/nuxkerm/nuxkermConfig.cmake" \
           "$page"; do
    [ -e "$f" ] || fail "$name: $f is missing"
  done
  readelf -d "$libdir/libnuxkerm.so.0" | grep -q 'Library soname: \[libnuxkerm.so.0\]' || fail "$name: soname"
  if readelf -d "$prefix/bin/nuxkerm" "$libdir/libnuxkerm.so.0" "$libdir/nuxkerm/nuxkerm-dialogs.so" \
       | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "$name: a run path into the build tree"
  fi
  # The dialogs' object finds everything it needs when the library loads it.
  if ldd "$libdir/nuxkerm/nuxkerm-dialogs.so" | grep -q 'not found'; then
    fail "$name: the dialogs' object lacks a library: $(ldd "$libdir/nuxkerm/nuxkerm-dialogs.so" | grep 'not found')"
  fi

  step "$name: nuxkerm --help, man -l"
  timeout 20 "$prefix/bin/nuxkerm" --help >"$out/help.txt" || fail "$name: nuxkerm --help"
  head -n 1 "$out/help.txt"
  MANWIDTH=80 timeout 20 man -P cat -l "$page" >"$out/man.txt" 2>"$out/man.err" \
    || fail "$name: man -l: $(cat "$out/man.err")"
  grep -q '^OPTIONS' "$out/man.txt" || fail "$name: the page has no OPTIONS"
  head -n 1 "$out/man.txt"

  step "$name: the example, with pkg-config and with CMake"
  cp "$top/examples/send_file.c" "$top/examples/Makefile" "$out/"
  PKG_CONFIG_PATH="$libdir/pkgconfig" timeout 120 make -s -C "$out" PKG_CONFIG="$pkgconfig" \
    CFLAGS="-O2 -Wall -Wextra -Werror" LDFLAGS="-Wl,-rpath,$libdir" send_file || fail "$name: make with pkg-config"
  timeout 120 cmake -S "$top/examples" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$out/cmake.log" 2>&1 || fail "$name: cmake: $(tail -n 20 "$out/cmake.log")"
  timeout 120 cmake --build "$out/cmake" >>"$out/cmake.log" 2>&1 || fail "$name: build with CMake"

  step "$name: a transfer over the virtual null-modem"
  local recv="$out/received" payload="$out/payload.bin"
  mkdir -p "$recv"
  head -c 20000 /dev/urandom >"$payload"
  "$build/bin/nullmodem" --link-a "$out/com-a" --link-b "$out/com-b" >"$out/nullmodem.log" 2>&1 &
  nm_pid=$!
  for _ in $(seq 100); do [ -e "$out/com-a" ] && [ -e "$out/com-b" ] && break; sleep 0.05; done
  [ -e "$out/com-b" ] || fail "$name: the null-modem did not start"
  (cd "$recv" && LD_DEBUG=files LD_DEBUG_OUTPUT="$out/ld" exec timeout 60 "$prefix/bin/nuxkerm" server \
     --device "$out/com-a" --baud 38400) >"$out/server.log" 2>&1 &
  server_pid=$!
  sleep 1
  timeout 60 "$out/cmake/send_file" "$out/com-b" 38400 "$payload" >"$out/send.log" 2>&1 \
    || fail "$name: the example's send: $(cat "$out/send.log")"
  for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$server_pid" || fail "$name: nuxkerm server exited non-zero: $(cat "$out/server.log")"
  server_pid=""
  stop "$nm_pid"; nm_pid=""
  cmp "$payload" "$recv/payload.bin" || fail "$name: the file that arrived differs"
  grep -hq "file=$libdir/libnuxkerm.so.0 \|file=$(readlink -f "$libdir")/libnuxkerm.so.0 " "$out"/ld.* \
    || fail "$name: nuxkerm did not load $libdir/libnuxkerm.so.0"
  if grep -hE 'file=[^ ]*(libQt6Gui|libQt6Widgets|nuxkerm-dialogs)' "$out"/ld.* >"$out/gui-loads.txt"; then
    fail "$name: the server without a display loaded: $(head -n 3 "$out/gui-loads.txt")"
  fi
  echo "   20000 bytes arrived byte-identical; nuxkerm loaded $libdir/libnuxkerm.so.0 and no Qt Gui"
}

step "cmake --install into a clean prefix"
timeout 300 cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install"
check "$work/prefix" "$work/prefix/$libdir_rel" prefix

step "the Debian package"
(cd "$build" && timeout 600 cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$build"/nuxkerm_*.deb | head -n 1)
echo "   $(basename "$deb")"
dpkg-deb -f "$deb" Depends | tee "$work/depends.txt" | sed 's/^/   Depends: /'
grep -q 'libqt6widgets6' "$work/depends.txt" || fail "the package does not depend on Qt 6 Widgets"
if [ $dpkg_install -eq 1 ]; then
  dpkg-query -W -f='${Status}' nuxkerm 2>/dev/null | grep -q ' installed$' \
    && fail "a nuxkerm package is installed already"
  installed_pkg=1
  # A minimal image may tell dpkg to leave man pages out: the page is then
  # checked as the package holds it.
  page_elsewhere=""
  if grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d; then
    page_elsewhere="$work/nuxkerm.1.gz"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/nuxkerm.1.gz >"$page_elsewhere"
  fi
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y "$deb" >"$work/apt.log" 2>&1 \
    || fail "apt-get install: $(tail -n 20 "$work/apt.log")"
  check /usr "/usr/$libdir_rel" package
  dpkg -P nuxkerm >/dev/null && installed_pkg=0
else
  dpkg -x "$deb" "$work/root"
  check "$work/root/usr" "$work/root/usr/$libdir_rel" package \
    "pkg-config --define-variable=prefix=$work/root/usr"
fi
echo "install check: passed"
