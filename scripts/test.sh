#!/bin/sh
# Installs what is needed, builds, and runs every test: the plain build, the
# Debian package, a bounded run of each fuzz target, and the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh" --test
jobs="$("$root/scripts/jobs.sh")"

echo "== plain build and tests"
"$root/scripts/build.sh" build
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

echo "== Python package vaqdf: installed with cmake --install, and built with pip"
"$root/tests/python/ways_in.sh" build

echo "== Debian package"
# In CI (as root) the package is also installed with apt-get and removed again.
if [ "${CI:-}" = true ] && [ -z "${VAQ_PACKAGE_INSTALL:-}" ]; then VAQ_PACKAGE_INSTALL=1; fi
VAQ_PACKAGE_INSTALL="${VAQ_PACKAGE_INSTALL:-0}" "$root/scripts/test-package.sh" build

echo "== fuzz targets (bounded)"
"$root/scripts/build.sh" build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVAQ_FUZZ=ON -DVAQ_SANITIZE=ON \
  -DVAQ_TESTS=OFF -DVAQ_BENCH=OFF
"$root/scripts/fuzz.sh" build-fuzz 30

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
"$root/scripts/build.sh" build-asan -DVAQ_SANITIZE=ON -DVAQ_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
