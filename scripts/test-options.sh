#!/bin/sh
# Checks that the build options fail loudly, in scratch build folders:
#  - without ALSA, the default configure stops and names libasound2-dev;
#  - -DVAQ_SOUND=OFF builds programs whose --version says "Sound output: none";
#  - without GoogleTest and Google Benchmark (a machine with only the build
#    packages) the plain configure works and leaves tests and benchmarks out,
#    and -DVAQ_TESTS=ON / -DVAQ_BENCH=ON stop, naming the packages.
# The packages are hidden from CMake with CMAKE_DISABLE_FIND_PACKAGE_<name>.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "options test: $*" >&2; exit 1; }
no_alsa=-DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON
no_test_libs="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"

# configure_fails NAME TEXT ARGS...: the configure must stop and say TEXT.
configure_fails() {
  name="$1" text="$2"
  shift 2
  if cmake -S "$root" -B "$work/$name" "$@" >"$work/$name.log" 2>&1; then
    fail "$name: the configure went through"
  fi
  grep -q -- "$text" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "$name: no '$text'"; }
  echo "$name: stops and names $text"
}

configure_fails no-alsa libasound2-dev $no_alsa
# shellcheck disable=SC2086 # one word per option
configure_fails tests-on libgtest-dev $no_test_libs -DVAQ_TESTS=ON -DVAQ_SOUND=OFF
# shellcheck disable=SC2086
configure_fails bench-on libbenchmark-dev $no_test_libs -DVAQ_BENCH=ON -DVAQ_SOUND=OFF

# Only the build packages, no sound: configures, has no tests, and builds
# silent programs that say so.
# shellcheck disable=SC2086
cmake -S "$root" -B "$work/silent" $no_alsa $no_test_libs -DVAQ_SOUND=OFF >"$work/silent.log" 2>&1 ||
  { cat "$work/silent.log" >&2; fail "silent: the configure failed"; }
grep -q "VAQ_SOUND is OFF" "$work/silent.log" || fail "silent: the configure does not say the programs are silent"
for option in VAQ_TESTS VAQ_BENCH; do
  grep -q "$option: .* not found .*, so it is left out" "$work/silent.log" ||
    fail "silent: the configure does not say $option is left out"
done
[ ! -d "$work/silent/tests" ] || fail "silent: tests configured without GoogleTest"
cmake --build "$work/silent" -j "$("$root/scripts/jobs.sh")" --target vaqdif dftodif vaq_install \
  >"$work/silent-build.log" 2>&1 || { tail -30 "$work/silent-build.log" >&2; fail "silent: the build failed"; }
for program in translator/vaqdif installer/app/install; do
  "$work/silent/$program" --version | grep -qx "Sound output: none" ||
    fail "silent: $program --version does not say 'Sound output: none'"
done
if readelf -d "$work/silent/translator/vaqdif" | grep -q libasound; then fail "silent: vaqdif links ALSA"; fi
echo "silent: builds without ALSA and the test libraries; --version says 'Sound output: none'"
echo "options test passed"
