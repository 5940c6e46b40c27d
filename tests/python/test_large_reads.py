"""read_df of a file large enough to be read in parts on several threads:
the same frame, category codes and refusals as reading it in chunks, which
goes through the file on one thread."""

from __future__ import annotations

import warnings

import pandas as pd
import pytest

import vaqdf
from df_files import build_df

DIST = (1, "DIST", "FT", 0)
PRESS = (-2, "PRESS", "PSI", 0)
LAYER = (3, "LAYER", "CODE", -1)

ROWS = 120_000  # about 26,000 records of data


def layer_code(i: int) -> float:
    # Codes beyond the layer table: no category, counted in a warning.
    if i == 100_001:
        return 12.0
    if i % 40_000 == 7:
        return 9.0
    return float(i % 8)


def rows(count: int):
    return [
        [(1, i / 8), (1 + i % 4, float(i % 1000)), (1 if i % 5 else 3, layer_code(i))]
        for i in range(count)
    ]


@pytest.fixture(scope="module")
def large_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("large") / "LARGE.DF"
    path.write_bytes(build_df([DIST, PRESS, LAYER], rows(ROWS)))
    return path


def in_one_chunk(path, **options):
    # A chunk is read on one thread, from the first row on.
    ((frame, _),) = list(vaqdf.read_in_chunks(path, chunksize=ROWS + 1, **options))
    return frame


@pytest.mark.parametrize(
    "options", [{}, {"dtype": "float32"}, {"layers": "codes"}, {"usecols": ["LAYER", "PRESS"]}]
)
def test_read_df_equals_reading_in_chunks(large_file, options):
    with warnings.catch_warnings(record=True) as whole_warnings:
        warnings.simplefilter("always")
        whole, meta = vaqdf.read_df(large_file, **options)
    with warnings.catch_warnings(record=True) as chunk_warnings:
        warnings.simplefilter("always")
        chunk = in_one_chunk(large_file, **options)
    assert meta.rows == ROWS and len(whole) == ROWS
    pd.testing.assert_frame_equal(whole, chunk)
    assert [str(w.message) for w in whole_warnings] == [str(w.message) for w in chunk_warnings]
    if options.get("layers") == "codes":
        assert whole["LAYER"].iloc[100_001] == 12 and whole["LAYER"].iloc[7] == 9
    else:
        assert pd.isna(whole["LAYER"].iloc[100_001]) and whole["LAYER"].iloc[3] == "WET SOFT ROCK"
        assert "4 values outside" in str(whole_warnings[0].message)
    if "PRESS_marker" in whole:
        assert whole["PRESS_marker"].iloc[1] == "* => " and pd.isna(whole["PRESS"].iloc[2])


def test_read_df_of_bytes_equals_reading_a_path(large_file):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from_path, _ = vaqdf.read_df(large_file)
        from_bytes, _ = vaqdf.read_df(large_file.read_bytes())
    pd.testing.assert_frame_equal(from_path, from_bytes)


@pytest.mark.parametrize("cut", ["no end marker", "cut short"])
def test_a_damaged_large_file_is_refused_as_in_chunks(tmp_path, cut):
    data = build_df([DIST, PRESS, LAYER], rows(ROWS), end_marker=cut != "no end marker")
    if cut == "cut short":
        data = data[: len(data) // 2 + 10]
    path = tmp_path / "CUT.DF"
    path.write_bytes(data)
    with pytest.raises(vaqdf.DataFileError) as whole:
        vaqdf.read_df(path)
    with pytest.raises(vaqdf.DataFileError) as chunked:
        in_one_chunk(path)
    assert str(whole.value) == str(chunked.value)
    assert str(whole.value).startswith("File CUT is not a valid data file")
