#!/bin/sh
# Prints how many jobs a build or test run may use at once: VAQ_JOBS when set,
# otherwise the number of processors, at most 4 (the machines are shared).
set -eu
if [ -n "${VAQ_JOBS:-}" ]; then
  case "$VAQ_JOBS" in
    *[!0-9]* | 0*) echo "VAQ_JOBS must be a positive number, not '$VAQ_JOBS'" >&2; exit 2 ;;
  esac
  echo "$VAQ_JOBS"
  exit 0
fi
n="$(nproc 2>/dev/null || echo 1)"
[ "$n" -gt 4 ] && n=4
echo "$n"
