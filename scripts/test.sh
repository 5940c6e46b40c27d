#!/bin/sh
# Installs what is needed, builds, and runs every test: the plain build, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded run of each fuzz target.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"

echo "== plain build and tests"
"$root/scripts/build.sh" build
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
"$root/scripts/build.sh" build-asan -DVAQ_SANITIZE=ON -DVAQ_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900

echo "== fuzz targets (bounded)"
"$root/scripts/build.sh" build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVAQ_FUZZ=ON -DVAQ_SANITIZE=ON \
  -DVAQ_TESTS=OFF -DVAQ_BENCH=OFF
"$root/scripts/fuzz.sh" build-fuzz 30
