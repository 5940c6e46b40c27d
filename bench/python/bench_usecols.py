#!/usr/bin/python3
"""Benchmark of read_df with usecols (a measurement, not a test).

read_df of one column of a generated data file (default 64 MiB, 11 table
columns) against read_df of the whole file: best of a few runs each, for the
first column, a layer-coded one and the last marker column, and their ratio
to the whole; then the same on one thread (one chunk of read_in_chunks; a
large file's read_df decodes in parts on several threads). The values of the columns not wanted are not decoded, so one
column should take well under the whole's time (the file is still read and
diagnosed through, and every slot passed over in order).

    bench/python/bench_usecols.py [--build BUILD] [--mib 64] [--runs 5]

BUILD is a build folder with the benchmarks (bench/engine/make_large_df) and
the module (BUILD/python); use Debian's /usr/bin/python3.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path


def best_of(runs: int, call) -> float:
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))

    import vaqdf

    with tempfile.TemporaryDirectory(prefix="vaqdf-bench-") as work:
        data = Path(work) / "BIG.DF"
        subprocess.run(
            [str(build / "bench/engine/make_large_df"), str(data), str(args.mib)],
            check=True, stdout=subprocess.DEVNULL,
        )  # fmt: skip
        meta = vaqdf.read_metadata(data)
        print(
            f"data file {data.stat().st_size / 2**20:.0f} MiB: {meta.rows} rows x "
            f"{len(meta.columns)} columns"
        )
        layered = [v.column for v in meta.variables if v.layer_coded][:1]
        markers = [c for c in meta.columns if c.endswith("_marker")][-1:]
        reads = {
            "read_df": lambda usecols: vaqdf.read_df(data, usecols),
            "one thread": lambda usecols: list(
                vaqdf.read_in_chunks(data, chunksize=meta.rows + 1, usecols=usecols)
            ),
        }
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for route, read in reads.items():
                whole = best_of(args.runs, lambda: read(None))
                print(f"{route:10s} every column   {whole:7.3f} s")
                for column in [meta.columns[0], *layered, *markers]:
                    one = best_of(args.runs, lambda: read([column]))
                    print(f"{route:10s} {column:14s} {one:7.3f} s  ({one / whole:.2f} x the whole)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
