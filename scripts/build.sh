#!/bin/sh
# Configures and builds into build/ (or the folder given as $1, with extra cmake
# args after), with at most VAQ_JOBS jobs at a time (default: 4, or fewer
# processors).
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(scripts/jobs.sh)"
