#!/bin/sh
# Runs the Python package's tests against its two ways in, with Debian's
# /usr/bin/python3:
#  1. cmake --install of BUILD (default build/) into a scratch root, with the
#     prefix /usr (the Debian package's layout) and with the default prefix:
#     each folder must be one that Debian's python3 reads;
#  2. pip install --no-build-isolation ./python in a virtual environment made
#     with --system-site-packages, offline (no package index);
#  3. the Debian package python3-vaqdf that cpack makes: its fields, lintian
#     (no errors), the tests on its unpacked files, and with
#     VAQ_PACKAGE_INSTALL=1 (as root) installed with apt-get and removed again.
#   tests/python/ways_in.sh [BUILD]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
python=/usr/bin/python3
work="$(mktemp -d "${TMPDIR:-/tmp}/vaqdf-ways-XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "vaqdf ways in: $*" >&2; exit 1; }
dftodif="$build/translator/batch/dftodif"
[ -x "$dftodif" ] || fail "no dftodif in $build"

# run_tests PYTHON EXPECTED_PREFIX [VAR=VALUE...]
run_tests() {
  interpreter="$1"
  prefix="$2"
  shift 2
  (cd "$root/tests/python" &&
    env "$@" PYTHONDONTWRITEBYTECODE=1 VAQDF_DFTODIF="$dftodif" VAQDF_EXPECT_PREFIX="$prefix" \
      "$interpreter" -m pytest -q -p no:cacheprovider test_*.py) || fail "tests failed ($prefix)"
}

# site_folder PREFIX_FOLDER: the folder below it that Debian's python3 reads
# for that prefix, which must be where cmake --install put vaqdf.
on_debian_path() {
  "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$1" ||
    fail "$1 is not on the path of $python"
}

echo "-- cmake --install, prefix /usr"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr --component python >/dev/null
site=/usr/lib/python3/dist-packages
[ -f "$work/root$site/vaqdf/__init__.py" ] || fail "not installed into $site"
ls "$work/root$site"/vaqdf/_vaqdf*.so >/dev/null || fail "no module in $site/vaqdf"
on_debian_path "$site"
run_tests "$python" "$work/root$site" PYTHONPATH="$work/root$site"

echo "-- cmake --install, prefix /usr/local"
DESTDIR="$work/local" cmake --install "$build" --prefix /usr/local --component python >/dev/null
local_site="$(cd "$work/local" && ls -d usr/local/lib/python3*/dist-packages)"
on_debian_path "/$local_site"
[ -f "$work/local/$local_site/vaqdf/__init__.py" ] || fail "not installed below /usr/local"

echo "-- pip install --no-build-isolation ./python (venv with --system-site-packages)"
"$python" -m venv --system-site-packages "$work/venv"
# A copy of the sources, so the build leaves nothing in the working tree.
mkdir "$work/src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./python/build \
  --exclude='./python/*.egg-info' -cf - . | tar -C "$work/src" -xf -
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/pip" install -q \
  --no-build-isolation "$work/src/python" || fail "pip install failed"
run_tests "$work/venv/bin/python" "$work/venv"
echo "-- the Debian package python3-vaqdf"
mkdir "$work/deb"
(cd "$work/deb" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null) ||
  fail "cpack failed"
deb="$(ls "$work/deb"/python3-vaqdf_*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || fail "cpack made no python3-vaqdf package"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for need in "python3 (>= 3." python3-numpy libstdc++6; do
  echo "$depends" | grep -qF "$need" || fail "Depends lacks $need"
done
if dpkg-deb -c "$(ls "$work/deb"/vaqdif_*.deb)" | grep -q dist-packages; then
  fail "the vaqdif package holds Python files"
fi
if command -v lintian >/dev/null; then
  cp "$deb" "$work/deb/lint.deb"
  chmod 755 "$work" "$work/deb"
  chmod 644 "$work/deb/lint.deb"
  if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
    runuser -u nobody -- lintian --fail-on error "$work/deb/lint.deb" >"$work/lint.log" 2>&1 ||
      { cat "$work/lint.log" >&2; fail "lintian reports errors"; }
  else
    lintian --fail-on error "$work/deb/lint.deb" >"$work/lint.log" 2>&1 ||
      { cat "$work/lint.log" >&2; fail "lintian reports errors"; }
  fi
fi
dpkg-deb -x "$deb" "$work/unpacked"
run_tests "$python" "$work/unpacked$site" PYTHONPATH="$work/unpacked$site"
if [ "${VAQ_PACKAGE_INSTALL:-0}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
  # The maintainer script byte-compiled the modules.
  ls "$site"/vaqdf/__pycache__/__init__.*.pyc >/dev/null 2>&1 ||
    fail "the modules were not byte-compiled on installation"
  # Debian's python3 finds it with no help.
  run_tests "$python" "$site"
  # A purge leaves nothing of the package, its byte-compiled files included
  # (also those the tests' own runs wrote).
  "$python" -c 'import vaqdf' || fail "the installed package does not import"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y python3-vaqdf \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
  [ ! -e "$site/vaqdf" ] || { find "$site/vaqdf" >&2; fail "the purge left $site/vaqdf behind"; }
fi
echo "vaqdf: every way in passes"
