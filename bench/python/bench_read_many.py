#!/usr/bin/python3
"""Benchmark of vaqdf.read_many against a serial loop of read_df (a
measurement, not a test): FILES generated data files of MIB MiB each, best
of a few runs of each, and the ratio per worker count.

    bench/python/bench_read_many.py [--build BUILD] [--files 8] [--mib 16] [--workers 2,4,8]

BUILD is a build folder with the benchmarks (bench/engine/make_large_df) and
the module (BUILD/python); use Debian's /usr/bin/python3.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Any, Callable


def best_of(runs: int, call: Callable[[], Any]) -> float:
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--workers", default="2,4,8")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = args.build.resolve()
    sys.path.insert(0, str(build / "python"))
    import vaqdf

    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i in range(args.files):
            path = Path(folder) / f"F{i}.DF"
            subprocess.run([str(build / "bench/engine/make_large_df"), str(path), str(args.mib)],
                           check=True, stdout=subprocess.DEVNULL)  # fmt: skip
            paths.append(str(path))
        serial = best_of(args.runs, lambda: [vaqdf.read_df(p) for p in paths])
        print(f"{args.files} files of {args.mib} MiB: serial loop of read_df {serial:.3f} s")
        for workers in (int(w) for w in args.workers.split(",")):
            took = best_of(args.runs, lambda: vaqdf.read_many(paths, workers=workers))
            print(f"  read_many, {workers} workers: {took:.3f} s = {took / serial:.2f} x serial")


if __name__ == "__main__":
    main()
