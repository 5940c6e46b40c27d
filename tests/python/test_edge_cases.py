"""Hand-made data files: values, missing values, names, refusals."""

from __future__ import annotations

import io
import math
import os
import pathlib
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import vaqdf
from df_files import build_df, mbf_value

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
    assert frame["DIST"].dtype == np.float64
    np.testing.assert_array_equal(
        frame["DIST"].to_numpy(), np.array(values, dtype=np.float32).astype(np.float64)
    )
    assert str(np.float32(frame["DIST"].iloc[0])) == "0.1"
    assert meta.rows == len(values)


# Exponent bytes 1 and 2 hold values below 2**-126, which float32 keeps only
# as subnormals with fewer bits: float64 holds each exactly.
TINY = [bytes([0x2D, 0x4F, 0x2B, 1]), bytes([0x01, 0x00, 0x80, 2]), bytes([0xFF, 0xFF, 0xFF, 1]),
        bytes([0x2E, 0x4F, 0x2B, 1])]  # fmt: skip


def test_the_smallest_values_are_exact_by_default(tmp_path):
    path = write(tmp_path, "T.DF", build_df([DIST], [[(1, t)] for t in TINY]))
    exact = np.array([mbf_value(t) for t in TINY])
    assert all(0 < abs(x) < 2.0**-126 for x in exact)
    for frame in (vaqdf.read_df(path)[0], vaqdf.read_df(path, output_format="dict")[0]):
        got = np.asarray(frame["DIST"])
        assert got.dtype == np.float64
        np.testing.assert_array_equal(got, exact)
    # float32 on request: what it rounds.
    singles = vaqdf.read_df(path, dtype="float32")[0]["DIST"].to_numpy()
    assert singles.dtype == np.float32
    np.testing.assert_array_equal(singles, exact.astype(np.float32))
    assert (singles.astype(np.float64) != exact).any()
    assert vaqdf.read_df(path, dtype=np.float32)[0]["DIST"].dtype == np.float32
    with pytest.raises(ValueError):
        vaqdf.read_df(path, dtype="int32")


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
    rows = [[(1, 0), (1, 6)], [(1, 5), (2, 7)], [(1, 4.6), (3, 0)], [(1, 9), (1, -1)],
            [(1, 2.4), (1, 7.5)]]  # fmt: skip
    path = write(tmp_path, "L.DF", build_df([mat, rad], rows))
    with pytest.warns(vaqdf.LayerCodeWarning) as told:
        frame, meta = vaqdf.read_df(path)
    assert sorted(str(w.message) for w in told) == [
        f"{path}: column MAT#1: 1 values outside the table of layer names are missing values; "
        "layers='codes' gives the stored values",
        f"{path}: column RADOUT: 2 values outside the table of layer names are missing values; "
        "layers='codes' gives the stored values",
    ]
    assert [v.layer_coded for v in meta.variables] == [True, True]
    mat_names = list(frame["MAT#1"].astype(object))
    assert mat_names[:3] == ["NO LAYER PRESENT", "HARD ROCK", "HARD ROCK"]
    assert pd.isna(mat_names[3]) and mat_names[4] == "WET SOIL"
    assert list(frame["RADOUT"].astype(object)[:2]) == ["NORMAL RADIATION", "HIGH RADIATION"]
    assert pd.isna(frame["RADOUT"].iloc[2])  # a stand-in
    # Codes outside the table of names (9, -1, 7.5 rounded to 8) have no name.
    assert frame["RADOUT"].isna().tolist() == [False, False, True, True, True]
    for column in ("MAT#1", "RADOUT"):
        assert list(frame[column].cat.categories) == list(vaqdf.LAYER_NAMES)
    assert list(frame["RADOUT_marker"].astype(object)[:3]) == ["", "* => ", "* => "]
    # Every stored value, the codes in and outside the table alike.
    codes, _ = vaqdf.read_df(path, layers="codes")
    assert codes["MAT#1"].tolist() == [0, 5, np.float32(4.6), 9, np.float32(2.4)]
    assert codes["RADOUT"].tolist()[:2] == [6, 7] and math.isnan(codes["RADOUT"].iloc[2])
    assert codes["RADOUT"].tolist()[3:] == [-1, 7.5]
    assert codes["MAT#1"].dtype == np.float64


def test_chunks_keep_one_category_set(tmp_path):
    # A code outside the table only in a later chunk: every chunk has the same
    # categories, so the chunks join to the whole with the same types.
    mat = (1, "MAT#1", "TOP", -1)
    rows = [[(1, i % 8)] for i in range(10)] + [[(1, 12)], [(1, 3)]]
    path = write(tmp_path, "C.DF", build_df([mat], rows))
    with pytest.warns(vaqdf.LayerCodeWarning):
        whole, _ = vaqdf.read_df(path)
    for layers in ("names", "codes"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", vaqdf.LayerCodeWarning)
            whole, _ = vaqdf.read_df(path, layers=layers)
            chunks = [f for f, _ in vaqdf.read_in_chunks(path, chunksize=5, layers=layers)]
        assert len({str(f["MAT#1"].dtype) for f in chunks}) == 1
        joined = pd.concat(chunks)
        pd.testing.assert_frame_equal(joined, whole)
        assert joined["MAT#1"].dtype == whole["MAT#1"].dtype != object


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
    with pytest.raises(IsADirectoryError) as caught:
        vaqdf.read_df(tmp_path)
    assert caught.value.filename == str(tmp_path)


def test_unknown_output_format(tmp_path):
    path = write(tmp_path, "P.DF", build_df([DIST], [[(1, 7)]]))
    with pytest.raises(ValueError):
        vaqdf.read_df(path, output_format="polars")


def test_columns_and_rows_by_request(tmp_path):
    rows = [[(1, float(i)), (2 if i % 2 else 1, i / 4)] for i in range(50)]
    path = write(tmp_path, "S.DF", build_df([DIST, PRESS], rows))
    whole, meta = vaqdf.read_df(path)
    cases = [
        # usecols, skiprows, nrows
        (None, 0, None), (["PRESS"], 0, None), (["PRESS_marker", "DIST"], 0, None),
        (None, 10, None), (None, 0, 7), (["DIST"], 45, 10), (None, 50, None), (None, 60, 3),
        (None, 3, 0), ([], 5, 5),
    ]  # fmt: skip
    for usecols, skiprows, nrows in cases:
        frame, got_meta = vaqdf.read_df(path, usecols, skiprows, nrows)
        names = [c for c in meta.columns if usecols is None or c in usecols]
        end = len(rows) if nrows is None else skiprows + nrows
        expected = whole.iloc[skiprows:end][names]
        pd.testing.assert_frame_equal(frame, expected, obj=str((usecols, skiprows, nrows)))
        assert got_meta == meta  # rows: the file's rows
        arrays, _ = vaqdf.read_df(path, usecols, skiprows, nrows, output_format="dict")
        assert list(arrays) == names and all(len(a) == len(expected) for a in arrays.values())
        chunks = list(vaqdf.read_in_chunks(path, 4, usecols=usecols, skiprows=skiprows, nrows=nrows))
        pd.testing.assert_frame_equal(pd.concat([f for f, _ in chunks]), expected)
    with pytest.raises(ValueError, match="no such columns"):
        vaqdf.read_df(path, ["DIST", "NOPE"])
    with pytest.raises(TypeError):
        vaqdf.read_df(path, "DIST")  # type: ignore[arg-type]
    for bad in ({"skiprows": -1}, {"nrows": -2}, {"nrows": 1.5}):
        with pytest.raises(ValueError):
            vaqdf.read_df(path, **bad)


def test_rows_after_the_end_marker_are_never_read(tmp_path):
    # Records after the end marker hold rows of another table: skiprows past
    # the end gives no rows, not those.
    data = build_df([DIST], [[(1, 1)], [(1, 2)]]) + build_df([DIST], [[(1, 7)]] * 40)[256:]
    path = write(tmp_path, "E.DF", data)
    assert vaqdf.read_df(path)[0]["DIST"].tolist() == [1, 2]
    frame, meta = vaqdf.read_df(path, skiprows=5)
    assert len(frame) == 0 and meta.rows == 2
    assert vaqdf.read_df(path, skiprows=1, nrows=10)[0]["DIST"].tolist() == [2]


class NamedBytes(io.BytesIO):
    """A file object with a name, as fsspec's files have a path."""

    path = "memory://site/RUN.DF"


@pytest.mark.parametrize(
    "wrap", [bytes, bytearray, memoryview, io.BytesIO, NamedBytes, "open"],
    ids=["bytes", "bytearray", "memoryview", "BytesIO", "fsspec-like", "open file"],
)  # fmt: skip
def test_contents_and_file_objects(tmp_path, wrap):
    data = build_df([DIST, PRESS], [[(1, 5), (2, 6)], [(1, 7), (3, 0)]])
    path = write(tmp_path, "B.DF", data)
    expected, meta = vaqdf.read_df(path)
    opened = []

    def source():
        if wrap == "open":
            opened.append(open(path, "rb"))
            return opened[-1]
        return wrap(data)

    try:
        frame, got = vaqdf.read_df(source())
        pd.testing.assert_frame_equal(frame, expected)
        assert got == meta and vaqdf.read_metadata(source()) == meta
        assert vaqdf.read_df(source(), ["PRESS"], 1)[0]["PRESS"].isna().tolist() == [True]
        chunks = [f for f, _ in vaqdf.read_in_chunks(source(), 1)]
        pd.testing.assert_frame_equal(pd.concat(chunks), expected)
        bad = b"$DF" + bytes(20)
        with pytest.raises(vaqdf.DataFileError) as caught:
            vaqdf.read_df(wrap(bad) if wrap != "open" else write(tmp_path, "BAD.DF", bad))
        named = {NamedBytes: NamedBytes.path, "open": str(tmp_path / "BAD.DF")}.get(wrap)
        assert caught.value.path == named
    finally:
        for f in opened:
            f.close()


def test_a_text_file_object_is_refused(tmp_path):
    with pytest.raises(TypeError, match="binary mode"):
        vaqdf.read_df(io.StringIO("$DF"))


def test_metadata_in_the_frame_and_as_dict(tmp_path):
    mat = (-3, "MAT#1", "TOP", -1)
    path = write(tmp_path, "A.DF", build_df([DIST, PRESS, mat], [[(1, 1), (1, 2), (1, 3)]]))
    frame, meta = vaqdf.read_df(path)
    assert frame.attrs["vaqdf"] == meta.to_dict()
    d = meta.to_dict()
    assert d["columns"] == meta.columns and d["rows"] == 1
    assert d["variables"][0] == {
        "number": 1, "role": "input", "name": "DIST        ", "subheading": "FT          ",
        "layer_coded": False, "column": "DIST", "marker_column": None,
    }  # fmt: skip
    assert meta.column_labels == {"DIST": "FT", "PRESS": "PSI", "PRESS_marker": "",
                                  "MAT#1": "TOP", "MAT#1_marker": ""}  # fmt: skip
    assert meta.value_labels == {"MAT#1": dict(enumerate(vaqdf.LAYER_NAMES))}
    assert d["column_labels"] == meta.column_labels and d["layer_names"] == list(vaqdf.LAYER_NAMES)
    import json

    assert json.loads(json.dumps(d))["value_labels"]["MAT#1"]["5"] == "HARD ROCK"
    for chunk, _ in vaqdf.read_in_chunks(path):
        assert chunk.attrs["vaqdf"] == d


UNOPENABLE_CHILD = """
import sys, vaqdf
try:
    vaqdf.read_df(sys.argv[1])
except OSError as e:
    print(type(e).__name__, e.filename == sys.argv[1])
"""


def test_unopenable_files_raise_the_oserror_of_their_reason(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        vaqdf.read_df(tmp_path / "NONE.DF")
    assert caught.value.filename == str(tmp_path / "NONE.DF")
    for call in (vaqdf.read_df, vaqdf.read_metadata, vaqdf.read_in_chunks):
        with pytest.raises(IsADirectoryError):
            call(tmp_path)
    with pytest.raises(NotADirectoryError):
        vaqdf.read_df(write(tmp_path, "F.DF", b"x") / "X.DF")
    # Permissions: as a user the file's mode refuses; root reads any file, so
    # there strace makes the file's opening fail with EACCES.
    locked = write(tmp_path, "LOCKED.DF", build_df([DIST], [[(1, 1)]]))
    if os.geteuid() != 0:
        locked.chmod(0)
        with pytest.raises(PermissionError) as refused:
            vaqdf.read_df(locked)
        assert refused.value.filename == str(locked)
        return
    if not shutil.which("strace"):
        pytest.skip("needs strace to refuse a file to root")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [
        str(pathlib.Path(vaqdf.__file__).parents[1]), os.environ.get("PYTHONPATH")])))  # fmt: skip
    run = subprocess.run(
        ["strace", "-f", "-qq", "-o", os.devnull, "-P", str(locked), "-e", "trace=openat,open",
         "-e", "inject=openat,open:error=EACCES", sys.executable, "-c", UNOPENABLE_CHILD,
         str(locked)],
        capture_output=True, text=True, env=env, timeout=120,
    )  # fmt: skip
    assert run.stdout.strip() == "PermissionError True", run.stderr


def test_an_fsspec_file(tmp_path):
    fsspec = pytest.importorskip("fsspec")
    data = build_df([DIST, PRESS], [[(1, 5), (2, 6)], [(1, 7), (3, 0)]])
    memory = fsspec.filesystem("memory")
    with memory.open("/site/RUN.DF", "wb") as f:
        f.write(data)
    expected, _ = vaqdf.read_df(write(tmp_path, "RUN.DF", data))
    with memory.open("/site/RUN.DF", "rb") as f:
        frame, meta = vaqdf.read_df(f)
    pd.testing.assert_frame_equal(frame, expected)
    with fsspec.open(f"file://{tmp_path / 'RUN.DF'}", "rb") as f:
        pd.testing.assert_frame_equal(vaqdf.read_df(f, nrows=1)[0], expected.iloc[:1])


def test_salvage_with_contents_and_ranges(tmp_path):
    rows = [[(1, float(i)), (1, i / 2)] for i in range(40)]
    cut = build_df([DIST, PRESS], rows)[:-100]
    with pytest.raises(vaqdf.DataFileError, match="salvage=True reads the 30 complete rows"):
        vaqdf.read_df(cut)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vaqdf.DataLossWarning)
        whole, meta = vaqdf.read_df(cut, salvage=True)
        part, part_meta = vaqdf.read_df(io.BytesIO(cut), ["PRESS"], 5, 4, salvage=True)
        chunks = [f for f, _ in vaqdf.read_in_chunks(cut, 7, skiprows=3, salvage=True)]
    assert len(whole) == meta.rows == part_meta.rows == 30
    pd.testing.assert_frame_equal(part, whole.iloc[5:9][["PRESS"]])
    pd.testing.assert_frame_equal(pd.concat(chunks), whole.iloc[3:])
    with pytest.warns(vaqdf.DataLossWarning, match="^data file: cut short"):
        vaqdf.read_df(bytearray(cut), salvage=True)
