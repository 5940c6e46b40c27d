#!/bin/sh
# Runs every fuzz target in BUILD/fuzz for SECONDS each, seeded from fuzz/corpus/NAME,
# with the dictionary fuzz/NAME.dict and the libFuzzer options of fuzz/NAME.options
# (one a line, # for comments) when there are such files.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-fuzz}"
seconds="${2:-30}"
# A failing input is kept in BUILD/fuzz-artifacts, never in the current folder.
artifacts="$(cd "$build" && pwd)/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for target in "$build"/fuzz/*_fuzzer; do
  [ -x "$target" ] || continue
  name="$(basename "$target" _fuzzer)"
  work="$(mktemp -d)"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  dict=""
  [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
  if [ -f "$root/fuzz/$name.options" ]; then
    dict="$dict $(sed 's/#.*//' "$root/fuzz/$name.options" | tr '\n' ' ')"
  fi
  echo "fuzzing $name for ${seconds}s"
  # shellcheck disable=SC2086 # $dict is one option or none
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $dict \
    -artifact_prefix="$artifacts/$name-" "$work" >"$work.log" 2>&1; then
    tail -50 "$work.log"
    echo "the failing input is kept in $artifacts"
    status=1
  else
    grep -E '^Done [0-9]+ runs' "$work.log" || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
