#!/bin/sh
# Installs what is needed, checks the source format, builds, and runs every
# test: the plain build, the WebAssembly module and page in headless
# Chromium, the build options, the Debian package, a bounded run of each fuzz
# target, and the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Every build treats warnings as errors, and insists on the tests and
# benchmarks (a missing test library stops it instead of skipping tests).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh" --test
jobs="$("$root/scripts/jobs.sh")"
strict="-DVAQ_WERROR=ON -DVAQ_TESTS=ON"

echo "== source format (clang-format)"
"$root/scripts/check-format.sh"

echo "== plain build and tests"
# shellcheck disable=SC2086 # one word per option
"$root/scripts/build.sh" build $strict -DVAQ_BENCH=ON
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

echo "== the engine as WebAssembly: module and page in headless Chromium"
"$root/scripts/test-web.sh" build

echo "== build options (no ALSA, no test libraries, silent programs)"
"$root/scripts/test-options.sh"

echo "== Debian package"
# In CI (as root) the package is also installed with apt-get and removed again.
if [ "${CI:-}" = true ] && [ -z "${VAQ_PACKAGE_INSTALL:-}" ]; then VAQ_PACKAGE_INSTALL=1; fi
VAQ_PACKAGE_INSTALL="${VAQ_PACKAGE_INSTALL:-0}" "$root/scripts/test-package.sh" build

echo "== Python package vaqdf: installed with cmake --install, built with pip, packaged"
VAQ_PACKAGE_INSTALL="${VAQ_PACKAGE_INSTALL:-0}" "$root/tests/python/ways_in.sh" build

echo "== fuzz targets (bounded)"
"$root/scripts/build.sh" build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVAQ_FUZZ=ON -DVAQ_SANITIZE=ON \
  -DVAQ_WERROR=ON -DVAQ_TESTS=OFF -DVAQ_BENCH=OFF
"$root/scripts/fuzz.sh" build-fuzz 30

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
# shellcheck disable=SC2086
"$root/scripts/build.sh" build-asan $strict -DVAQ_SANITIZE=ON -DVAQ_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
