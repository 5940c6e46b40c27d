#!/bin/sh
# Peak resident memory of dftodif translating a generated data file of
# 256 MiB (or the size given); fails when it reaches 16 MiB.
#   bench/engine/peak_rss.sh [BUILD_DIR] [MEBIBYTES]
set -eu
build="${1:-build}"
size="${2:-256}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vaq-rss-XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/engine/make_large_df" "$work/BIG.DF" "$size"
start="$(date +%s.%N)"
"$build/bench/engine/peak_rss" "$build/translator/batch/dftodif" -o "$work" "$work/BIG.DF" \
  2>"$work/rss"
end="$(date +%s.%N)"
kib="$(sed -n 's/^peak RSS \([0-9]*\) KiB$/\1/p' "$work/rss")"
out="$(stat -c %s "$work/BIG.DIF")"
echo "dftodif: $(awk "BEGIN { printf \"%.1f\", $end - $start }") s, output $((out / 1048576)) MiB, peak RSS $((kib / 1024)).$(((kib % 1024) * 10 / 1024)) MiB"
[ "$kib" -lt 16384 ]
