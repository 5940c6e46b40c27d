"""read_many in threads, and the Dask example of the README."""

from __future__ import annotations

import glob

import pandas as pd
import pytest

import vaqdf
from conftest import example_files

EXAMPLES = example_files()


def assert_same_results(got, expected):
    assert len(got) == len(expected)
    for (frame, meta), (want_frame, want_meta) in zip(got, expected):
        pd.testing.assert_frame_equal(frame, want_frame)
        assert meta == want_meta


def test_read_many_equals_serial_reads_in_order():
    paths = EXAMPLES * 3
    serial = [vaqdf.read_df(p) for p in paths]
    assert_same_results(vaqdf.read_many(paths, workers=3), serial)
    assert_same_results(vaqdf.read_many(paths, workers=1), serial)
    assert vaqdf.read_many([]) == []


def test_read_many_raises_the_first_failure(tmp_path):
    bad = tmp_path / "BAD.DF"
    bad.write_bytes(b"")
    with pytest.raises(vaqdf.DataFileError) as caught:
        vaqdf.read_many([EXAMPLES[0], bad, EXAMPLES[1]], workers=2)
    assert str(caught.value) == "File BAD is not a valid data file"
    assert caught.value.path == str(bad)


def test_read_many_dict_output():
    results = vaqdf.read_many(EXAMPLES, workers=2, output_format="dict")
    for path, (arrays, meta) in zip(EXAMPLES, results):
        assert list(arrays) == meta.columns == vaqdf.read_metadata(path).columns


def test_dask_example_on_the_process_scheduler(tmp_path):
    pytest.importorskip("dask")
    import dask.bag as db

    folder = tmp_path / "data"
    folder.mkdir()
    for i, path in enumerate(EXAMPLES * 2):
        (folder / f"{path.stem[:6]}{i:02d}.DF").write_bytes(path.read_bytes())

    # The README's example: one DataFrame per file, row counts summed.
    paths = sorted(glob.glob(str(folder / "*.DF")))
    frames = db.from_sequence(paths, npartitions=4).map(lambda p: vaqdf.read_df(p)[0])
    expected_rows = sum(vaqdf.read_metadata(p).rows for p in paths)
    for scheduler in ("processes", "synchronous"):
        assert frames.map(len).sum().compute(scheduler=scheduler) == expected_rows
        for path, frame in zip(paths, frames.compute(scheduler=scheduler)):
            pd.testing.assert_frame_equal(frame, vaqdf.read_df(path)[0])
