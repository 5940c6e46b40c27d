#!/bin/sh
# Builds the engine as WebAssembly with the page (build-web/, under emcmake)
# and tests it in headless Chromium against the dftodif of a native build.
#   test-web.sh [NATIVE_BUILD]    (default: build)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
native="$(cd "${1:-build}" && pwd)"
# emscripten's optimiser loads its JavaScript libraries from Debian's folder.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DVAQ_WERROR=ON -DVAQ_NATIVE_BUILD="$native" >/dev/null
cmake --build build-web -j "$(scripts/jobs.sh)"
ctest --test-dir build-web --output-on-failure --timeout 900
