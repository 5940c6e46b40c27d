#!/bin/sh
# Installs the Debian packages the project needs.
#   install-deps.sh          to build and run (what scripts/run.sh needs)
#   install-deps.sh --test   to build, run and test (what scripts/test.sh needs)
# As root it calls apt-get itself, otherwise through sudo; where there is
# neither, it names the missing packages and stops.
set -eu

BUILD_PACKAGES="cmake g++ make pkg-config libncurses-dev libasound2-dev zlib1g-dev \
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-setuptools"
# clang: the fuzz targets; clang-format: the source format check; tmux,
# strace, sox, alsa-utils, util-linux: the end-to-end tests; file, dpkg-dev,
# lintian: the package test; gnumeric (ssconvert), unzip, python3-openpyxl:
# reading the outputs back; libxlsxwriter-dev: the oracle the workbooks'
# parts are compared with (a test dependency only); bash-completion: the
# completion test; python3-mypy, python3-fsspec: the Python package's type
# check and file objects; emscripten, nodejs, chromium: the WebAssembly module and
# the page in a headless browser (npm comes with nodejs from NodeSource, else
# from Debian).
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev clang clang-format tmux strace sox \
  alsa-utils util-linux file dpkg-dev gnumeric unzip python3-openpyxl libxlsxwriter-dev \
  python3-pytest python3-dask python3-venv python3-pip python3-mypy python3-fsspec \
  lintian bash-completion emscripten nodejs chromium"

case "${1:-}" in
  "") packages="$BUILD_PACKAGES" ;;
  --test) packages="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ "${1:-}" = --test ] && ! command -v npm >/dev/null 2>&1; then missing="$missing npm"; fi
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  apt-get update && apt-get install$missing" >&2
  exit 1
fi
$as_root apt-get -o DPkg::Lock::Timeout=300 update
# shellcheck disable=SC2086 # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y \
  --no-install-recommends $missing
