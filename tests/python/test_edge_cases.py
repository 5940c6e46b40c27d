"""Hand-made data files: values, missing values, names, refusals."""

from __future__ import annotations

import math
import os
import pathlib

import numpy as np
import pandas as pd
import pytest

import vaqdf
from df_files import build_df

DIST = (1, "DIST", "FT", 0)
PRESS = (-2, "PRESS", "PSI", 0)


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path


def test_numbers_are_the_stored_singles(tmp_path):
    values = [0.1, -3.5, 1e-7, 12345678.0, 0.0, 1.5e38]
    path = write(tmp_path, "V.DF", build_df([DIST], [[(1, x)] for x in values]))
    frame, meta = vaqdf.read_df(path)
    assert frame["DIST"].dtype == np.float32
    np.testing.assert_array_equal(frame["DIST"].to_numpy(), np.array(values, dtype=np.float32))
    assert str(frame["DIST"].iloc[0]) == "0.1"
    assert meta.rows == len(values)


def test_missing_values_and_markers(tmp_path):
    # Output codes: 1 plain, 2 "* => " with a value, 3 and 4 stand-ins, 7 no value at all.
    # An input slot with code 3 or more holds no value.
    rows = [[(1, 1.5), (1, 10)], [(3, 9), (2, 20)], [(1, 2.5), (3, 30)], [(1, 3.5), (4, 40)],
            [(1, 4.5), (7, 50)]]  # fmt: skip
    path = write(tmp_path, "M.DF", build_df([DIST, PRESS], rows))
    frame, _ = vaqdf.read_df(path)
    assert list(frame.columns) == ["DIST", "PRESS", "PRESS_marker"]
    dist = frame["DIST"].to_numpy()
    assert dist[0] == 1.5 and math.isnan(dist[1]) and dist[2] == 2.5
    press = frame["PRESS"].to_numpy()
    assert press[0] == 10 and press[1] == 20
    assert all(math.isnan(x) for x in press[2:])
    markers = list(frame["PRESS_marker"].astype(object))
    assert markers[:4] == ["", "* => ", "* => ", "# => "]
    assert markers[4] in ("", None) or pd.isna(markers[4])


def test_layer_codes_become_layer_names(tmp_path):
    mat = (1, "MAT#1", "TOP", -1)
    rad = (-2, "RADOUT", "LEVEL", -1)
    rows = [[(1, 0), (1, 6)], [(1, 5), (2, 7)], [(1, 4.6), (3, 0)], [(1, 9), (1, -1)]]
    frame, meta = vaqdf.read_df(write(tmp_path, "L.DF", build_df([mat, rad], rows)))
    assert [v.layer_coded for v in meta.variables] == [True, True]
    assert list(frame["MAT#1"].astype(object)[:3]) == ["NO LAYER PRESENT", "HARD ROCK", "HARD ROCK"]
    assert list(frame["RADOUT"].astype(object)[:2]) == ["NORMAL RADIATION", "HIGH RADIATION"]
    assert pd.isna(frame["RADOUT"].iloc[2])  # a stand-in
    # A code outside the table of names is the number the DIF file shows.
    assert frame["MAT#1"].iloc[3] == "9" and frame["RADOUT"].iloc[3] == "-1"
    assert list(frame["RADOUT_marker"].astype(object)[:3]) == ["", "* => ", "* => "]


def test_format_1_layer_names_by_name(tmp_path):
    variables = [(1, "MAT#2", "A", 0), (2, "mat#2", "B", 0), (3, "RADOUT", "C", 0)]
    path = write(tmp_path, "F1.DF", build_df(variables, [[(1, 1), (1, 1), (1, 7)]], format_version=1))
    frame, meta = vaqdf.read_df(path)
    assert [v.layer_coded for v in meta.variables] == [True, False, True]
    assert frame["MAT#2"].iloc[0] == "DRY SOIL"
    assert frame["mat#2"].iloc[0] == 1.0
    assert frame["RADOUT"].iloc[0] == "HIGH RADIATION"


def test_repeated_names_get_suffixes(tmp_path):
    variables = [(1, "X", "A", 0), (-2, "X", "B", 0), (3, "X   ", "C", 0), (4, "X_marker", "D", 0)]
    path = write(tmp_path, "N.DF", build_df(variables, [[(1, 1), (1, 2), (1, 3), (1, 4)]]))
    frame, meta = vaqdf.read_df(path)
    assert list(frame.columns) == ["X", "X_2", "X_2_marker", "X_3", "X_marker"]
    assert list(frame.iloc[0][["X", "X_2", "X_3", "X_marker"]]) == [1, 2, 3, 4]
    assert meta.variables[2].name == "X           "
    assert [v.subheading for v in meta.variables] == [s.ljust(12) for s in "ABCD"]


def test_names_are_decoded_from_code_page_437(tmp_path):
    path = write(tmp_path, "C.DF", build_df([(1, "TEMP°C", "µm", 0)], [[(1, 1)]]))
    frame, meta = vaqdf.read_df(path)
    assert list(frame.columns) == ["TEMP°C"]
    assert meta.variables[0].subheading == "µm".ljust(12)


def test_a_file_without_rows(tmp_path):
    path = write(tmp_path, "E.DF", build_df([DIST, PRESS], []))
    frame, meta = vaqdf.read_df(path)
    assert meta.rows == 0 and len(frame) == 0
    assert list(frame.columns) == ["DIST", "PRESS", "PRESS_marker"]
    chunks = list(vaqdf.read_in_chunks(path, chunksize=10))
    assert len(chunks) == 1 and len(chunks[0][0]) == 0


def test_chunks_of_a_larger_file(tmp_path):
    rows = [[(1, float(i)), (2 if i % 3 == 0 else 1, i / 4)] for i in range(1000)]
    path = write(tmp_path, "BIG.DF", build_df([DIST, PRESS], rows))
    whole, meta = vaqdf.read_df(path)
    chunks = list(vaqdf.read_in_chunks(path, chunksize=333))
    assert [len(f) for f, _ in chunks] == [333, 333, 333, 1]
    assert chunks[-1][0].index[0] == 999
    assert all(m.rows == 1000 for _, m in chunks)
    pd.testing.assert_frame_equal(pd.concat([f for f, _ in chunks]), whole)
    with pytest.raises(ValueError):
        vaqdf.read_in_chunks(path, chunksize=0)


@pytest.mark.parametrize("as_path", [str, pathlib.Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_paths_may_be_str_or_pathlike(tmp_path, as_path):
    path = write(tmp_path, "P.DF", build_df([DIST], [[(1, 7)]]))
    frame, _ = vaqdf.read_df(as_path(str(path)))
    assert frame["DIST"].tolist() == [7.0]
    assert vaqdf.read_metadata(as_path(str(path))).rows == 1


REFUSALS = [
    ("bad.df", b"", "File BAD is not a valid data file"),
    ("Lower.DF", b"$df" + bytes(61), "File LOWER is not a valid data file"),
    ("v3.x.DF", build_df([DIST], [[(1, 1)]], format_version=3),
     "This version of VAQ-DIF does not recognize the data file format of V3"),
    ("v25.DF", build_df([DIST], [[(1, 1)]], format_version=2.5),
     "This version of VAQ-DIF does not recognize the data file format of V25"),
    ("many.DF", build_df([(-151, "X", "Y", 0)], [[(1, 1)]]),
     "Too many variables in file MANY - cannot translate"),
]  # fmt: skip


@pytest.mark.parametrize("name,data,message", REFUSALS, ids=[r[0] for r in REFUSALS])
@pytest.mark.parametrize("call", ["read_df", "read_metadata", "read_in_chunks"])
def test_refused_files_raise_the_programs_message(tmp_path, name, data, message, call):
    path = write(tmp_path, name, data)
    with pytest.raises(vaqdf.DataFileError) as caught:
        getattr(vaqdf, call)(path)
    assert str(caught.value) == message
    assert caught.value.number is None
    assert caught.value.path == str(path)


def test_a_first_data_record_of_0_is_error_63(tmp_path):
    data = bytearray(build_df([DIST], [[(1, 1)]]))
    data[12:16] = bytes(4)  # firstDataRecord 0
    with pytest.raises(vaqdf.DataFileError) as caught:
        vaqdf.read_df(write(tmp_path, "Z.DF", bytes(data)))
    assert caught.value.number == 63
    assert str(caught.value) == "cannot translate the data file: Bad record number (error 63)"


def test_missing_files_and_folders(tmp_path):
    with pytest.raises(FileNotFoundError):
        vaqdf.read_df(tmp_path / "NONE.DF")
    with pytest.raises(vaqdf.DataFileError) as caught:
        vaqdf.read_df(tmp_path)
    assert caught.value.number == 53


def test_unknown_output_format(tmp_path):
    path = write(tmp_path, "P.DF", build_df([DIST], [[(1, 7)]]))
    with pytest.raises(ValueError):
        vaqdf.read_df(path, output_format="polars")
