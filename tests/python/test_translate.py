"""translate writes the files dftodif writes, and leaves nothing behind when it fails."""

from __future__ import annotations

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import pytest

import vaqdf
from conftest import example_files
from df_files import build_df

import numpy as np
import pandas as pd

EXAMPLES = example_files()


CALLS = {
    # reference kind: keyword arguments of translate
    "dif": {},
    "csv": {"format": "csv"},
    "csv-cp437": {"format": "csv", "encoding": "cp437"},
    "csv-single": {"format": "csv", "header": "single"},
}


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
@pytest.mark.parametrize("kind", CALLS)
def test_same_bytes_as_dftodif(path, kind, reference_outputs, tmp_path):
    out = tmp_path / "OUT"
    assert vaqdf.translate(path, out, **CALLS[kind]) is None
    assert out.read_bytes() == reference_outputs[(path.name, kind)]


def workbook_parts(data: bytes) -> dict:
    """The parts of an XLSX file but its creation time stamp."""
    with zipfile.ZipFile(io.BytesIO(data)) as book:
        parts = {name: book.read(name) for name in book.namelist()}
    parts["docProps/core.xml"] = re.sub(
        rb"<dcterms:(created|modified)[^>]*>[^<]*<", b"<", parts["docProps/core.xml"]
    )
    return parts


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_same_workbook_as_dftodif(path, reference_outputs, tmp_path):
    out = tmp_path / "OUT.xlsx"
    vaqdf.translate(path, out, format="xlsx")
    assert workbook_parts(out.read_bytes()) == workbook_parts(reference_outputs[(path.name, "xlsx")])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["OUT.xlsx"]  # no scratch files left


def test_dif_is_the_default_and_replaces_an_earlier_file(tmp_path):
    out = tmp_path / "OUT.DIF"
    out.write_bytes(b"old")
    vaqdf.translate(EXAMPLES[0], str(out))
    data = out.read_bytes()
    assert data.startswith(b"TABLE\r\n0,1\r\n") and len(data) % 128 == 0


def test_a_refused_file_keeps_the_earlier_output(tmp_path):
    bad = tmp_path / "BAD.DF"
    bad.write_bytes(b"not a data file")
    out = tmp_path / "BAD.DIF"
    out.write_bytes(b"earlier")
    with pytest.raises(vaqdf.DataFileError, match="^File BAD is not a valid data file$"):
        vaqdf.translate(bad, out)
    assert out.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["BAD.DF", "BAD.DIF"]


def test_output_places_that_cannot_take_the_file(tmp_path):
    good = tmp_path / "G.DF"
    good.write_bytes(build_df([(1, "A", "B", 0)], [[(1, 1)]]))
    with pytest.raises(FileNotFoundError) as caught:
        vaqdf.translate(good, tmp_path / "missing" / "G.DIF")
    assert caught.value.filename == str(tmp_path / "missing" / "G.DIF")
    with pytest.raises(IsADirectoryError):
        vaqdf.translate(good, tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        vaqdf.translate(tmp_path / "NONE.DF", tmp_path / "G.DIF")
    assert caught.value.filename == str(tmp_path / "NONE.DF")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["G.DF"]


def test_unknown_format_touches_nothing(tmp_path):
    out = tmp_path / "X.out"
    with pytest.raises(ValueError):
        vaqdf.translate(EXAMPLES[0], out, format="json")
    with pytest.raises(ValueError):
        vaqdf.translate(EXAMPLES[0], out, format="csv", encoding="latin-1")
    assert not out.exists()


def test_the_output_may_not_replace_the_data_file(tmp_path):
    data = tmp_path / "SELF.DF"
    data.write_bytes(EXAMPLES[0].read_bytes())
    with pytest.raises(ValueError):
        vaqdf.translate(data, data)
    assert data.read_bytes() == EXAMPLES[0].read_bytes()


FULL_DISK_CHILD = """
import os, sys, vaqdf
folder = sys.argv[2]
with open(os.path.join(folder, "BIG.DIF"), "wb") as f:
    f.write(b"earlier")
try:
    vaqdf.translate(sys.argv[1], os.path.join(folder, "BIG.DIF"))
    print("written")
except vaqdf.DataFileError as e:
    print(e.number, str(e).replace(folder, "FOLDER"), sorted(os.listdir(folder)),
          open(os.path.join(folder, "BIG.DIF"), "rb").read())
"""


def test_a_full_disk_is_error_61_and_keeps_the_earlier_file(tmp_path):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("needs root and unshare for a private tmpfs")
    rows = [[(1, float(i)), (2, i / 8)] for i in range(20000)]
    data = tmp_path / "BIG.DF"
    data.write_bytes(build_df([(1, "A", "B", 0), (-2, "C", "D", 0)], rows))
    folder = tmp_path / "full"
    folder.mkdir()
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [
        str(Path(vaqdf.__file__).parents[1]), os.environ.get("PYTHONPATH")])))  # fmt: skip
    env.pop("VAQ_DRIVE", None)  # the message names drive C
    # A 64 KiB tmpfs, mounted in a mount namespace of the test's own.
    script = 'mount -t tmpfs -o size=64k vaqdf-full "$2" && exec "$0" -c "$3" "$1" "$2"'
    run = subprocess.run(
        ["unshare", "-m", "--propagation", "private", "sh", "-c", script,
         sys.executable, str(data), str(folder), FULL_DISK_CHILD],
        capture_output=True, text=True, env=env, timeout=120,
    )  # fmt: skip
    if run.returncode != 0 and "mount" in run.stderr:
        pytest.skip(f"cannot mount a tmpfs here: {run.stderr.strip()}")
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == (
        "61 cannot write FOLDER/BIG.DIF: No space left on device ['BIG.DIF'] b'earlier'"
    )


def table_order(meta):
    """The column names in the table's order (a marker before its value)."""
    names = []
    for v in meta.variables:
        if v.marker_column is not None:
            names.append(v.marker_column)
        names.append(v.column)
    return names


def assert_csv_loads_as_the_frame(csv_path, frame, meta, **read_csv):
    loaded = pd.read_csv(csv_path, keep_default_na=False, **read_csv)
    assert len(loaded) == len(frame) == meta.rows
    for v in meta.variables:
        got, want = loaded[v.column], frame[v.column]
        if v.layer_coded:
            # Names, or the number of a code outside the table (no name in the frame).
            for g, w in zip(got, want):
                assert (pd.isna(g) and pd.isna(w)) or g == w or pd.isna(w)
        else:
            np.testing.assert_allclose(got.to_numpy(float), want.to_numpy(), rtol=1e-6)
        if v.marker_column is not None:
            markers = loaded[v.marker_column].fillna("")
            assert list(markers) == list(frame[v.marker_column].astype(object).fillna(""))


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_single_header_csv_loads_in_pandas_without_tricks(path, tmp_path):
    out = tmp_path / "OUT.csv"
    vaqdf.translate(path, out, format="csv", header="single")
    frame, meta = vaqdf.read_df(path, layers="names")
    assert list(pd.read_csv(out, nrows=0).columns) == table_order(meta)
    assert_csv_loads_as_the_frame(out, frame, meta, na_values=[""])
    # The three heading rows: the README's line for them.
    three = tmp_path / "THREE.csv"
    vaqdf.translate(path, three, format="csv")
    assert_csv_loads_as_the_frame(three, frame, meta, skiprows=3, header=None,
                                  names=table_order(meta), na_values=["", "*******", "#######"])  # fmt: skip


def test_one_column_csv_keeps_every_row_in_pandas(tmp_path):
    # Empty slots and blank names give lone empty or blank fields: quoted, no
    # line is skipped.
    rows = [[(1, 1)], [(3, 0)], [(3, 0)], [(1, 4)], [(3, 0)]]
    data = tmp_path / "ONE.DF"
    data.write_bytes(build_df([(1, "", "", 0)], rows))
    frame, meta = vaqdf.read_df(data)
    for header, options in (("single", {}), ("three", {"skiprows": 3, "header": None})):
        out = tmp_path / f"ONE-{header}.csv"
        vaqdf.translate(data, out, format="csv", header=header)
        loaded = pd.read_csv(out, **options)
        assert len(loaded) == len(frame) == 5, out.read_bytes()
        np.testing.assert_array_equal(loaded.iloc[:, 0].to_numpy(float), frame[""].to_numpy())
    assert (tmp_path / "ONE-three.csv").read_bytes().split(b"\r\n")[1:3] == [b'"            "'] * 2


def test_unknown_header_touches_nothing(tmp_path):
    out = tmp_path / "X.csv"
    with pytest.raises(ValueError):
        vaqdf.translate(EXAMPLES[0], out, format="csv", header="two")  # type: ignore[arg-type]
    assert not out.exists()


REFUSED_CHILD = """
import os, sys, vaqdf
try:
    vaqdf.translate(sys.argv[1], sys.argv[2])
    print("written")
except vaqdf.DataFileError as e:
    print(str(e))
"""


def test_system_failures_are_worded_in_the_systems_terms(tmp_path):
    """Not the DOS texts of vaqdif: the file and the system's reason."""
    good = tmp_path / "G.DF"
    good.write_bytes(build_df([(1, "A", "B", 0)], [[(1, 1)]]))
    os.mkfifo(tmp_path / "F.DIF")
    with pytest.raises(vaqdf.DataFileError) as caught:
        vaqdf.translate(good, tmp_path / "F.DIF")
    assert str(caught.value) == f"{tmp_path}/F.DIF is not a regular file"
    assert caught.value.number == 58
    if os.geteuid() != 0:
        return
    # As nobody, in a folder of root's: the refusal to replace an earlier file.
    # (pytest's own folders are root's alone: nobody could not reach them.)
    shared = Path(tempfile.mkdtemp(prefix="vaqdf-nobody-"))
    try:
        _run_as_nobody(shared, good.read_bytes())
    finally:
        shutil.rmtree(shared)


def _run_as_nobody(shared: Path, data: bytes) -> None:
    good = shared / "G.DF"
    good.write_bytes(data)
    folder = shared / "roots"
    folder.mkdir()
    (folder / "X.DIF").write_bytes(b"earlier")
    for path in (shared, folder):
        path.chmod(0o755)
    good.chmod(0o644)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [
        str(Path(vaqdf.__file__).parents[1]), os.environ.get("PYTHONPATH")])))  # fmt: skip
    try:
        run = subprocess.run(
            [sys.executable, "-c", REFUSED_CHILD, str(good), str(folder / "X.DIF")],
            capture_output=True, text=True, env=env, timeout=60,
            preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)),
        )  # fmt: skip
    except PermissionError:
        pytest.skip("this Python is not for nobody to run (a virtual environment of root's)")
    if run.returncode != 0 and ("ModuleNotFoundError" in run.stderr or "Permission" in run.stderr):
        pytest.skip("the package is not readable as nobody here")
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == f"cannot replace {folder}/X.DIF: Permission denied"
    assert (folder / "X.DIF").read_bytes() == b"earlier"
