#!/usr/bin/python3
"""Benchmark of the Python package vaqdf (a measurement, not a test).

1. read_df of a generated data file (default 64 MiB) against pandas.read_csv
   on the CSV file that `dftodif --csv` writes for it: best of a few runs
   each, and their ratio (goal: read_df at most 0.25 x read_csv).
2. read_df of the same table against pandas.read_stata of the Stata file
   that pandas.DataFrame.to_stata writes for read_df's frame (goal: read_df
   at most 0.7 x read_stata), and read_df's one-thread figure (one chunk of
   read_in_chunks) beside it.
3. Peak resident memory of a process that reads files of growing size with
   read_in_chunks (chunks of 100,000 rows, each dropped before the next): it
   should stay flat as the files grow.

    bench/python/bench_vaqdf.py [--build BUILD] [--mib 64] [--sizes 16,64,256]

BUILD is a build folder with the benchmarks (bench/engine/make_large_df),
dftodif and the module (BUILD/python); use Debian's /usr/bin/python3.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

CHUNK_READER = """
import sys
import vaqdf
rows = 0
for frame, meta in vaqdf.read_in_chunks(sys.argv[1], chunksize=100_000):
    rows += len(frame)
    del frame
print(rows)
"""

IMPORT_ONLY = """
import vaqdf, pandas
print(0)
"""


def best_of(runs: int, call) -> float:
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def make_df(build: Path, path: Path, mib: int) -> None:
    subprocess.run(
        [str(build / "bench/engine/make_large_df"), str(path), str(mib)],
        check=True,
        stdout=subprocess.DEVNULL,
    )


def peak_of(build: Path, script: str, path: str, env: dict) -> tuple:
    """Rows read and peak RSS (MiB) of a fresh interpreter running script,
    started through the small bench/engine/peak_rss (a child forked from this
    large process would report this process's pages as its own peak)."""
    run = subprocess.run(
        [str(build / "bench/engine/peak_rss"), sys.executable, "-c", script, path],
        check=True, capture_output=True, text=True, env=env,
    )  # fmt: skip
    kib = int(run.stderr.split("peak RSS ")[1].split()[0])
    return int(run.stdout.split()[0]), kib / 1024


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--sizes", default="16,64,256")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    env = dict(os.environ, PYTHONPATH=str(build / "python"))

    import pandas as pd

    import vaqdf

    with tempfile.TemporaryDirectory(prefix="vaqdf-bench-") as work:
        work = Path(work)
        data = work / "BIG.DF"
        make_df(build, data, args.mib)
        subprocess.run(
            [str(build / "translator/batch/dftodif"), "--csv", "-o", str(work), str(data)],
            check=True,
        )
        csv = work / "BIG.csv"
        frame, meta = vaqdf.read_df(data)
        print(
            f"data file {data.stat().st_size / 2**20:.0f} MiB: {meta.rows} rows x "
            f"{len(frame.columns)} columns; CSV {csv.stat().st_size / 2**20:.0f} MiB"
        )
        stata = work / "BIG.dta"
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # names made Stata names: the same columns
            frame.to_stata(stata, write_index=False)
        del frame
        t_vaqdf = best_of(args.runs, lambda: vaqdf.read_df(data))
        t_dict = best_of(args.runs, lambda: vaqdf.read_df(data, output_format="dict"))
        t_csv = best_of(
            args.runs,
            lambda: pd.read_csv(csv, header=0, skiprows=[0, 2], encoding="cp437"),
        )
        print(f"read_df (pandas)      {t_vaqdf:7.3f} s")
        print(f"read_df (dict)        {t_dict:7.3f} s")
        print(f"pandas.read_csv       {t_csv:7.3f} s")
        print(f"ratio read_df / read_csv: {t_vaqdf / t_csv:.3f} (goal <= 0.25)")
        t_one = best_of(
            args.runs,
            lambda: list(vaqdf.read_in_chunks(data, chunksize=meta.rows + 1)),
        )
        t_stata = best_of(args.runs, lambda: pd.read_stata(stata))
        print(f"\nread_df, one thread   {t_one:7.3f} s")
        print(f"pandas.read_stata     {t_stata:7.3f} s")
        print(f"ratio read_df / read_stata: {t_vaqdf / t_stata:.3f} (goal <= 0.7); "
              f"one thread: {t_one / t_stata:.3f}")
        data.unlink()
        csv.unlink()
        stata.unlink()

        _, base = peak_of(build, IMPORT_ONLY, "", env)
        print(f"\nread_in_chunks peak RSS (import of vaqdf and pandas alone: {base:.1f} MiB)")
        for mib in (int(s) for s in args.sizes.split(",")):
            path = work / f"C{mib}.DF"
            make_df(build, path, mib)
            rows, peak = peak_of(build, CHUNK_READER, str(path), env)
            print(f"  {mib:5d} MiB file, {rows:9d} rows: peak {peak:6.1f} MiB "
                  f"({peak - base:+.1f} MiB over the import)")
            path.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main())
