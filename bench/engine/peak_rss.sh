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
python3 - "$build/translator/batch/dftodif" "$work" <<'PY'
import resource, subprocess, sys, time, os
start = time.monotonic()
result = subprocess.run([sys.argv[1], "-o", sys.argv[2], os.path.join(sys.argv[2], "BIG.DF")])
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
output = os.path.getsize(os.path.join(sys.argv[2], "BIG.DIF")) / 2**20 if result.returncode == 0 else 0
print(f"dftodif: exit {result.returncode}, {seconds:.1f} s, output {output:.0f} MiB, peak RSS {peak:.1f} MiB")
sys.exit(result.returncode if result.returncode else (0 if peak < 16 else 1))
PY
