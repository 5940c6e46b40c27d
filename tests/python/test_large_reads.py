"""read_df of a file large enough to be read in parts on several threads:
the same frame, category codes and refusals as reading it in chunks, which
goes through the file on one thread."""

from __future__ import annotations

import pandas as pd
import pytest

import vaqdf
from df_files import build_df

DIST = (1, "DIST", "FT", 0)
PRESS = (-2, "PRESS", "PSI", 0)
LAYER = (3, "LAYER", "CODE", -1)

ROWS = 120_000  # about 26,000 records of data


def layer_code(i: int) -> float:
    # Codes beyond the layer table show as their numbers, which become
    # categories in the order they first appear: 12 late, then 9 early.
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


def in_one_chunk(path):
    # A chunk is read on one thread, from the first row on.
    (frame, _), = list(vaqdf.read_in_chunks(path, chunksize=ROWS + 1))
    return frame


def test_read_df_equals_reading_in_one_chunk(large_file):
    whole, meta = vaqdf.read_df(large_file)
    assert meta.rows == ROWS and len(whole) == ROWS
    pd.testing.assert_frame_equal(whole, in_one_chunk(large_file))
    assert list(whole["LAYER"].cat.categories[-2:]) == ["9", "12"]
    assert whole["LAYER"].iloc[100_001] == "12" and whole["LAYER"].iloc[7] == "9"
    assert whole["PRESS_marker"].iloc[1] == "* => " and pd.isna(whole["PRESS"].iloc[2])
    as_dict, _ = vaqdf.read_df(large_file, output_format="dict")
    layers = whole["LAYER"].astype(object).where(whole["LAYER"].notna(), None)
    assert list(as_dict["LAYER"]) == list(layers)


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
