"""Damaged data files: their problems, and the rows salvage reads."""

from __future__ import annotations

import pickle
import warnings

import pandas as pd
import pytest

import vaqdf
from df_files import RECORD, build_df

DIST = (1, "DIST", "FT", 0)
PRESS = (-2, "PRESS", "PSI", 0)
ROWS = 100
FIRST_DATA = 6  # two variables: records 3 and 5


def healthy() -> bytes:
    rows = [[(1, i + 1.5), (2 if i % 3 == 0 else 1, i / 4 + 0.25)] for i in range(ROWS)]
    return build_df([DIST, PRESS], rows)


def slot_offset(index: int) -> int:
    """The byte offset of the value stream's slot `index` (from 0)."""
    return (FIRST_DATA - 1 + index // 14) * RECORD + 8 + 4 * (index % 14)


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path


@pytest.fixture
def whole(tmp_path):
    return vaqdf.read_df(write(tmp_path, "OK.DF", healthy()))[0]


def test_a_healthy_file_has_no_problem_and_salvage_changes_nothing(tmp_path, whole):
    path = write(tmp_path, "OK.DF", healthy())
    assert vaqdf.check(path) == []
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frame, meta = vaqdf.read_df(path, salvage=True)
    assert meta.problems == [] and meta.rows == ROWS
    pd.testing.assert_frame_equal(frame, whole)


def test_a_file_cut_short(tmp_path, whole):
    # Two bytes into the second slot of row 61: 60 complete rows.
    cut = slot_offset(2 * 60 + 1) + 2
    path = write(tmp_path, "CUT.DF", healthy()[:cut])
    record = cut // RECORD + 1
    message = f"cut short at record {record}: 60 complete rows, 1 row incomplete"

    problems = vaqdf.check(path)
    assert problems == [
        vaqdf.Problem(
            kind="cut_short",
            severity="data-lost",
            record=record,
            offset=cut,
            message=message,
            rows=range(0, 60),
            complete_rows=60,
            incomplete_rows=1,
        )
    ]
    for call in (vaqdf.read_df, vaqdf.read_metadata, vaqdf.read_in_chunks):
        with pytest.raises(vaqdf.DataFileError) as caught:
            call(path)
        assert str(caught.value) == (
            f"File CUT is not a valid data file (cut short at record {record}; "
            "salvage=True reads the 60 complete rows)"
        )
        assert caught.value.problems == problems

    with pytest.warns(vaqdf.DataLossWarning, match=f"CUT.DF: {message}$"):
        frame, meta = vaqdf.read_df(path, salvage=True)
    pd.testing.assert_frame_equal(frame, whole.iloc[:60])
    assert meta.rows == 60 and meta.problems == problems
    assert vaqdf.read_metadata(path, salvage=True).rows == 60

    with pytest.warns(vaqdf.DataLossWarning):
        chunks = list(vaqdf.read_in_chunks(path, chunksize=25, salvage=True))
    assert [len(f) for f, _ in chunks] == [25, 25, 10]
    assert all(m.rows == 60 for _, m in chunks)
    pd.testing.assert_frame_equal(pd.concat([f for f, _ in chunks]), whole.iloc[:60])


def test_end_marker_lost_and_bytes_after_it(tmp_path, whole):
    data = healthy()
    marker = slot_offset(2 * ROWS)
    assert data[marker : marker + 4] == b"EOD "
    lost = write(tmp_path, "LOST.DF", data[:marker] + bytes(4) + data[marker + 4 :])
    [problem] = vaqdf.check(lost)
    assert (problem.kind, problem.severity, problem.complete_rows) == (
        "no_end_marker",
        "data-lost",
        ROWS,
    )
    with pytest.warns(vaqdf.DataLossWarning):
        frame, _ = vaqdf.read_df(lost, salvage=True)
    pd.testing.assert_frame_equal(frame, whole)

    more = write(tmp_path, "MORE.DF", data + b"garbage")
    [info] = vaqdf.check(more)
    assert (info.kind, info.severity, info.rows) == ("trailing_bytes", "info", None)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # information is no loss
        frame, meta = vaqdf.read_df(more, salvage=True)
    assert meta.problems == [info]
    pd.testing.assert_frame_equal(frame, whole)


def test_zeroed_records_are_read_and_named(tmp_path, whole):
    data = bytearray(healthy())
    data[512:1024] = bytes(512)  # records 9 to 16
    path = write(tmp_path, "ZERO.DF", bytes(data))
    [problem] = vaqdf.check(path)
    assert (problem.kind, problem.severity, problem.record) == ("zeroed_records", "suspect", 9)
    # Data records 3 to 10 (from 0) hold stream slots 42 to 153: rows 21 to 76.
    assert problem.rows == range(21, 77)
    frame, meta = vaqdf.read_df(path)  # read as ever, the problem named
    assert meta.problems == [problem]
    with pytest.warns(vaqdf.DataLossWarning, match="records 9 to 16 are 64 zero bytes each"):
        salvaged, _ = vaqdf.read_df(path, salvage=True)
    pd.testing.assert_frame_equal(salvaged, frame)
    outside = [i for i in range(ROWS) if i not in problem.rows]
    pd.testing.assert_frame_equal(frame.iloc[outside], whole.iloc[outside])
    assert (frame["DIST"].iloc[problem.rows.start + 1 : problem.rows.stop - 1] == 0).all()


def test_fatal_problems(tmp_path):
    bad = write(tmp_path, "BAD.DF", b"nonsense")
    [problem] = vaqdf.check(bad)
    assert (problem.kind, problem.severity) == ("not_data_file", "fatal")
    with pytest.raises(vaqdf.DataFileError) as caught:
        vaqdf.read_df(bad, salvage=True)
    assert str(caught.value) == "File BAD is not a valid data file"
    assert caught.value.problems == [problem]
    # The problems come back from a worker process with the error.
    copy = pickle.loads(pickle.dumps(caught.value))
    assert copy.problems == [problem] and str(copy) == str(caught.value)
    with pytest.raises(FileNotFoundError):
        vaqdf.check(tmp_path / "NONE.DF")


def test_read_many_salvages_each_file(tmp_path, whole):
    ok = write(tmp_path, "OK.DF", healthy())
    cut = write(tmp_path, "CUT.DF", healthy()[: slot_offset(2 * 30)])
    results = vaqdf.read_many([ok, cut], workers=2, salvage=True)
    pd.testing.assert_frame_equal(results[0][0], whole)
    pd.testing.assert_frame_equal(results[1][0], whole.iloc[:30])
    assert [p.kind for p in results[1][1].problems] == ["cut_short"]


@pytest.mark.parametrize(
    "data",
    [healthy(), healthy()[: slot_offset(2 * 60 + 1) + 2], healthy() + b"tail", b"$DF", b"\0" * 64],
    ids=["healthy", "cut", "trailing", "header-cut", "zeros"],
)
def test_check_takes_contents_and_file_objects_as_read_df_does(tmp_path, data):
    import io

    expected = vaqdf.check(write(tmp_path, "F.DF", data))
    assert vaqdf.check(data) == expected
    assert vaqdf.check(bytearray(data)) == expected
    assert vaqdf.check(io.BytesIO(data)) == expected
