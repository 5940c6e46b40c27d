#!/bin/sh
# A workbook with a sheet past 4 GiB (a real ZIP64 entry, about 6 GB of sheet
# XML from a 256 MiB data file): dftodif --xlsx's time and peak memory, to a
# file and to a pipe, and the container checked by unzip -t and Python's
# zipfile. Needs about 2 GB of free space in TMPDIR.
#   bench/batch/xlsx_zip64_bench.sh [BUILD_DIR] [ROWS]
set -eu
build="${1:-build}"
rows="${2:-1000000}"
dftodif="$build/translator/batch/dftodif"
work="$(mktemp -d "${TMPDIR:-/tmp}/vaq-zip64-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
now() { date +%s.%N; }
seconds() { awk "BEGIN { printf \"%.2f\", $2 - $1 }"; }

"$build/bench/batch/make_wide_df" "$work/WIDE.DF" 64 "$rows"
start="$(now)"
"$build/bench/engine/peak_rss" "$dftodif" -q --xlsx -o "$work" "$work/WIDE.DF" 2>"$work/rss"
end="$(now)"
echo "to a file: $(seconds "$start" "$end") s, $(sed -n 's/^peak RSS \([0-9]*\) KiB$/\1/p' "$work/rss") KiB peak RSS"
ls -l "$work/WIDE.xlsx"
unzip -lv "$work/WIDE.xlsx" | grep sheet1.xml
start="$(now)"
"$dftodif" -q --xlsx -o - "$work/WIDE.DF" | cat >"$work/STREAM.xlsx"
end="$(now)"
echo "to a pipe: $(seconds "$start" "$end") s"
for book in WIDE STREAM; do
  start="$(now)"
  unzip -tq "$work/$book.xlsx"
  /usr/bin/python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
info = z.getinfo("xl/worksheets/sheet1.xml")
assert info.file_size > 2**32, info.file_size
sys.exit(z.testzip() is not None)' "$work/$book.xlsx"
  end="$(now)"
  echo "$book.xlsx: unzip -t and zipfile testzip pass ($(seconds "$start" "$end") s)"
done
