#!/bin/sh
# Builds the Debian package from BUILD (default build/), checks its metadata,
# unpacks it into a scratch prefix and runs the programs from there. With
# VAQ_PACKAGE_INSTALL=1 (set in CI, as root) it also installs it with apt-get,
# checks the installed programs and man pages, and removes it again.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
# Waits up to 10 s for TEXT on the screen of tmux server $sock.
shows() {
  i=0
  while [ $i -lt 100 ]; do
    tmux -L "$sock" capture-pane -p 2>/dev/null | grep -q "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null) || fail "cpack failed"
deb="$(ls "$out"/vaqdif_*.deb | head -1)"  # python3-vaqdf_*.deb is checked by tests/python/ways_in.sh
[ -f "$deb" ] || fail "no .deb produced"
echo "package: $(basename "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The terminal code uses terminfo (libtinfo) from ncurses; sound uses ALSA.
for lib in libtinfo6 libasound2 libstdc++6; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done
version="$(dpkg-deb -f "$deb" Version)"

prefix="$out/root"
dpkg-deb -x "$deb" "$prefix"
for f in usr/bin/vaqdif usr/bin/dftodif usr/bin/vaq-install usr/libexec/vaqdif/install \
         usr/share/man/man1/vaqdif.1 usr/share/man/man1/dftodif.1 usr/share/man/man1/vaq-install.1; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
[ ! -e "$prefix/usr/bin/install" ] || fail "the installer must not be in bin/"
"$prefix/usr/bin/dftodif" --version | grep -q "$version" || fail "dftodif --version does not show $version"
work="$out/work"
mkdir -p "$work"
cp "$prefix"/usr/share/vaqdif/examples/*.DF "$work"/
"$prefix/usr/bin/dftodif" "$work"/*.DF || fail "dftodif failed on the samples"
ls "$work"/*.DIF >/dev/null || fail "no .DIF written"

if [ "${VAQ_PACKAGE_INSTALL:-0}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y "$deb" >"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log"; fail "apt-get install failed"; }
  dftodif --version | grep -q "$version" || fail "installed dftodif does not run"
  [ "$(command -v install)" = /usr/bin/install ] || fail "install(1) is shadowed"
  if command -v man >/dev/null; then man -w vaqdif >/dev/null || fail "man vaqdif not found"; fi
  # Starts PROGRAM in a new 80 x 25 tmux server of its own in $work (a new
  # server started right after another quit can fail: then try a new name).
  start() {
    for try in 1 2 3; do
      sock="vaqpkg$$-$1-$try"
      (cd "$work" && tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "exec $1") && return 0
      sleep 0.5
    done
    return 1
  }
  start vaqdif || fail "tmux did not start"
  shows "VAQ-DIF" || fail "installed vaqdif shows no screen"
  tmux -L "$sock" kill-server 2>/dev/null || true
  start vaq-install || fail "tmux did not start"
  shows "INSTALL PROGRAM FOR IBM PC OR PC/XT" || fail "installed vaq-install shows no screen"
  tmux -L "$sock" kill-server 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y vaqdif >"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log"; fail "apt-get remove failed"; }
fi
echo "package test passed"
