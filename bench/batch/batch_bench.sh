#!/bin/sh
# dftodif throughput, each figure the best of three runs:
#  - 1000 small data files: -j 8 against -j 1 (goal: 4 x faster), against
#    cp of the same files, and against the durable floor (cp and sync of the
#    DIF outputs; goal: within 1.2 x); -j 8 again into the folder that holds
#    the outputs of the run before (goal: within 1.2 x of a fresh run);
#  - one large data file: --csv and --xlsx against DIF (goals: CSV no slower,
#    XLSX within 3 x; with -j 1 both, XLSX within 6 x), libxlsxwriter's time
#    for the same workbook (where it is built), and the peak memory of the
#    XLSX writer (goal: < 64 MiB).
#   bench/batch/batch_bench.sh [BUILD_DIR] [SMALL_KIB] [LARGE_MIB]
set -eu
build="${1:-build}"
small_kib="${2:-16}"
large_mib="${3:-64}"
dftodif="$build/translator/batch/dftodif"
work="$(mktemp -d "${TMPDIR:-/tmp}/vaq-batch-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }
# best_of COMMAND...: the shortest of three runs, in seconds (outputs removed between runs).
best_of() {
  best=""
  for run in 1 2 3; do
    rm -rf "$work/out" && mkdir "$work/out"
    start="$(now)"
    "$@" >/dev/null
    end="$(now)"
    best="$(awk -v b="$best" -v t="$(awk "BEGIN { print $end - $start }")" \
      'BEGIN { if (b == "" || t < b) print t; else print b }')"
  done
  echo "$best"
}
# best_over COMMAND...: as best_of, with the outputs of a first run kept in
# place, so that each run replaces them.
best_over() {
  rm -rf "$work/out" && mkdir "$work/out"
  "$@" >/dev/null
  best=""
  for run in 1 2 3; do
    start="$(now)"
    "$@" >/dev/null
    end="$(now)"
    best="$(awk -v b="$best" -v t="$(awk "BEGIN { print $end - $start }")" \
      'BEGIN { if (b == "" || t < b) print t; else print b }')"
  done
  echo "$best"
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

"$build/bench/batch/make_small_dfs" "$work/small" 1000 "$small_kib"
sync
cp_s="$(best_of sh -c "cp '$work'/small/*.DF '$work/out/'")"
# cp makes nothing durable; dftodif syncs its outputs (about 4.7 times the
# input's bytes as DIF) before they replace anything. The same sync after cp:
cp_sync_s="$(best_of sh -c "cp '$work'/small/*.DF '$work/out/' && sync -f '$work/out'")"
j1_s="$(best_of "$dftodif" -q -j 1 -o "$work/out" "$work"/small/*.DF)"
j8_s="$(best_of "$dftodif" -q -j 8 -o "$work/out" "$work"/small/*.DF)"
j8_over_s="$(best_over "$dftodif" -q -j 8 -o "$work/out" "$work"/small/*.DF)"
# The floor of a durable batch: copying its DIF outputs (the same bytes in
# the same number of files) and syncing them.
mkdir -p "$work/difs" && "$dftodif" -q -o "$work/difs" "$work"/small/*.DF
sync
cp_dif_sync_s="$(best_of sh -c "cp '$work'/difs/*.DIF '$work/out/' && sync -f '$work/out'")"
echo "1000 files of $small_kib KiB: cp ${cp_s} s, cp + sync ${cp_sync_s} s, dftodif -j 1 ${j1_s} s, -j 8 ${j8_s} s"
echo "  -j 1 / -j 8: $(ratio "$j1_s" "$j8_s") x (goal >= 4); -j 8 / cp: $(ratio "$j8_s" "$cp_s") (goal <= 1); -j 8 / (cp + sync): $(ratio "$j8_s" "$cp_sync_s")"
echo "  cp + sync of the DIF outputs ${cp_dif_sync_s} s; -j 8 / that: $(ratio "$j8_s" "$cp_dif_sync_s") (goal <= 1.2)"
echo "  -j 8 over the outputs of a run before ${j8_over_s} s; / a fresh run: $(ratio "$j8_over_s" "$j8_s") (goal <= 1.2)"

"$build/bench/engine/make_large_df" "$work/BIG.DF" "$large_mib" >/dev/null
dif_s="$(best_of "$dftodif" -q -o "$work/out" "$work/BIG.DF")"
csv_s="$(best_of "$dftodif" -q --csv -o "$work/out" "$work/BIG.DF")"
xlsx_s="$(best_of "$dftodif" -q --xlsx -o "$work/out" "$work/BIG.DF")"
echo "$large_mib MiB data file: DIF ${dif_s} s, CSV ${csv_s} s, XLSX ${xlsx_s} s"
echo "  CSV / DIF: $(ratio "$csv_s" "$dif_s") (goal <= 1); XLSX / DIF: $(ratio "$xlsx_s" "$dif_s") (goal <= 3)"
dif1_s="$(best_of "$dftodif" -q -j 1 -o "$work/out" "$work/BIG.DF")"
xlsx1_s="$(best_of "$dftodif" -q -j 1 --xlsx -o "$work/out" "$work/BIG.DF")"
echo "  -j 1: DIF ${dif1_s} s, XLSX ${xlsx1_s} s; XLSX / DIF: $(ratio "$xlsx1_s" "$dif1_s") (goal <= 6)"
if [ -x "$build/bench/batch/libxlsxwriter_xlsx" ]; then
  rm -rf "$work/out" && mkdir "$work/out"
  start="$(now)"
  "$build/bench/batch/libxlsxwriter_xlsx" "$work/BIG.DF" "$work/out/BIG.xlsx"
  lxw_s="$(awk "BEGIN { print $(now) - $start }")"
  echo "  libxlsxwriter (one run) ${lxw_s} s: $(ratio "$lxw_s" "$dif_s") x DIF, $(ratio "$lxw_s" "$xlsx_s") x ours"
fi

rm -rf "$work/out" && mkdir "$work/out"
"$build/bench/engine/peak_rss" "$dftodif" -q --xlsx -o "$work/out" "$work/BIG.DF" 2>"$work/rss"
kib="$(sed -n 's/^peak RSS \([0-9]*\) KiB$/\1/p' "$work/rss")"
echo "  XLSX peak RSS $((kib / 1024)).$(((kib % 1024) * 10 / 1024)) MiB (goal < 64)"
