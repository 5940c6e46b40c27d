#!/bin/sh
# Builds the Debian package from BUILD (default build/), checks its metadata,
# runs lintian on it (any error fails), unpacks it into a scratch prefix and
# runs the programs from there. With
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
# The first vaqdif_*.deb (python3-vaqdf_*.deb is checked by tests/python/ways_in.sh).
deb=""
for f in "$out"/vaqdif_*.deb; do
  deb="$f"
  break
done
[ -f "$deb" ] || fail "no .deb produced"
echo "package: $(basename "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The terminal code uses terminfo (libtinfo) from ncurses; sound uses ALSA.
# Workbooks are deflated with zlib; libxlsxwriter is a test oracle only.
for lib in libtinfo6 libasound2 libstdc++6 zlib1g; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done
echo "$depends" | grep -q libxlsxwriter && fail "Depends names libxlsxwriter"
version="$(dpkg-deb -f "$deb" Version)"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
case "$maintainer" in
  *@localhost* | *@localdomain* | "") fail "Maintainer '$maintainer' has no real address" ;;
esac
# An extended description: more than the summary line.
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "the extended description is empty"

# lintian on every package built: no errors. Warnings are shown, and fixed or
# explained in cmake/Packaging.cmake. lintian works as root but says it is not
# recommended, so it runs as nobody where it can.
if command -v lintian >/dev/null; then
  chmod 755 "$out"
  chmod 644 "$out"/*.deb
  if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
    lint() { runuser -u nobody -- lintian "$@"; }
  else
    lint() { lintian "$@"; }
  fi
  for package in "$out"/*.deb; do
    name="$(basename "$package")"
    if ! lint --fail-on error --display-info "$package" >"$out/lintian.log" 2>&1; then
      cat "$out/lintian.log" >&2
      fail "lintian reports errors in $name"
    fi
    if grep -q '^[EW]:' "$out/lintian.log"; then cat "$out/lintian.log"; fi
    echo "lintian $name: $(grep -c '^E:' "$out/lintian.log") errors," \
      "$(grep -c '^W:' "$out/lintian.log") warnings"
  done
else
  echo "lintian is not installed: the package is not linted (scripts/install-deps.sh --test)" >&2
  [ "${CI:-}" != true ] || fail "CI needs lintian"
fi

prefix="$out/root"
dpkg-deb -x "$deb" "$prefix"
doc=usr/share/doc/vaqdif
for f in usr/bin/vaqdif usr/bin/dftodif usr/bin/vaq-install usr/libexec/vaqdif/install \
         usr/share/man/man1/vaqdif.1.gz usr/share/man/man1/dftodif.1.gz \
         usr/share/man/man1/vaq-install.1.gz usr/share/bash-completion/completions/dftodif \
         $doc/copyright $doc/changelog.gz $doc/README.md $doc/spreadsheets.md; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
# The installed README links only to files installed beside it.
grep -o '](\([^)]*\))' "$prefix/$doc/README.md" | sed 's/^](//; s/)$//' >"$out/readme-links"
while read -r target; do
  case "$target" in
    '#'* | *://*) ;;
    *) [ -e "$prefix/$doc/$target" ] || fail "the installed README links to $target, which is not there" ;;
  esac
done <"$out/readme-links"
# The man pages name the folders of the package, which it holds.
for page in vaqdif dftodif vaq-install; do
  text="$(gzip -dc "$prefix/usr/share/man/man1/$page.1.gz")"
  if echo "$text" | grep -q '@[A-Z_]*@'; then fail "$page(1) holds a placeholder"; fi
  for folder in $(echo "$text" | grep -o '/usr[a-z/]*/vaqdif/examples' | sort -u); do
    [ -d "$prefix$folder" ] || fail "$page(1) names $folder, which the package does not hold"
  done
done
gzip -dc "$prefix/usr/share/man/man1/vaqdif.1.gz" | grep -q /usr/share/vaqdif/examples ||
  fail "vaqdif(1) does not name /usr/share/vaqdif/examples"
for f in usr/bin/vaqdif usr/bin/dftodif usr/libexec/vaqdif/install; do
  file -L "$prefix/$f" | grep -q ', stripped' || fail "$f is not stripped"
done
head -1 "$prefix/$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
# The changelog is CHANGELOG.md in Debian's form, its newest entry this version.
gzip -dc "$prefix/$doc/changelog.gz" >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
[ ! -e "$prefix/usr/bin/install" ] || fail "the installer must not be in bin/"
"$prefix/usr/bin/dftodif" --version | grep -q "$version" || fail "dftodif --version does not show $version"
# The package is built with sound, and says so.
for program in vaqdif vaq-install; do
  "$prefix/usr/bin/$program" --version | grep -qx "Sound output: ALSA" ||
    fail "$program --version does not name ALSA"
done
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
  if command -v man >/dev/null; then
    for page in vaqdif dftodif vaq-install; do
      man -w "$page" >/dev/null || fail "man $page not found"
    done
    man vaqdif 2>/dev/null | grep -q CAVEATS || fail "man vaqdif shows no CAVEATS"
  fi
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
