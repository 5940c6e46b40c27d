"""Every example data file read into a DataFrame equals the table of its DIF file."""

from __future__ import annotations

import math
import warnings

import numpy as np
import pandas as pd
import pytest

import vaqdf
from conftest import example_files
from df_files import read_dif

EXAMPLES = example_files()
INPUT_HEADING = "INPUT       "
OUTPUT_HEADING = "OUTPUT      "
BLANK = " " * 12


def dif_columns(meta):
    """Per DIF column: (variable, "value" | "marker"), in the DIF's order."""
    columns = []
    for v in meta.variables:
        if v.role == "output":
            columns.append((v, "marker"))
        columns.append((v, "value"))
    return columns


def assert_cell_equal(frame, row, v, part, cell):
    kind, content = cell
    name = v.column if part == "value" else v.marker_column
    got = frame[name].iloc[row]
    where = f"row {row}, column {name}: DIF {cell!r}, frame {got!r}"
    if part == "marker":
        assert kind == "quoted", where
        assert got == content or (content == "" and pd.isna(got)), where
    elif kind == "number":
        if v.layer_coded:  # a layer code outside the table of names: no category
            assert pd.isna(got), where
        else:
            assert frame[name].dtype == np.float64
            assert not math.isnan(got) and got == pytest.approx(content, rel=1e-6, abs=0), where
    elif kind == "quoted" and v.layer_coded and content != "":
        assert got == content, where
    else:  # an empty cell or a stand-in
        assert content in ("", "*******", "#######"), where
        assert pd.isna(got), where


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_frame_equals_the_dif_table(path, reference_outputs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vaqdf.LayerCodeWarning)
        frame, meta = vaqdf.read_df(path)
    table = read_dif(reference_outputs[(path.name, "dif")])
    headings, data = table[:3], table[3:]
    columns = dif_columns(meta)

    assert [c for _, c in headings[0]] == [
        (INPUT_HEADING if v.role == "input" else BLANK if part == "marker" else OUTPUT_HEADING)
        for v, part in columns
    ]
    assert [c for _, c in headings[1]] == [BLANK if p == "marker" else v.name for v, p in columns]
    assert [c for _, c in headings[2]] == [
        BLANK if p == "marker" else v.subheading for v, p in columns
    ]
    assert list(frame.columns) == meta.columns
    assert len(frame) == len(data) == meta.rows
    for row, cells in enumerate(data):
        for (v, part), cell in zip(columns, cells):
            assert_cell_equal(frame, row, v, part, cell)


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_column_types(path):
    frame, meta = vaqdf.read_df(path)
    layer_names = [
        "NO LAYER PRESENT", "DRY SOIL", "WET SOIL", "WET SOFT ROCK",
        "DRY SOFT ROCK", "HARD ROCK", "NORMAL RADIATION", "HIGH RADIATION",
    ]  # fmt: skip
    for v in meta.variables:
        column = frame[v.column]
        if v.layer_coded:
            assert isinstance(column.dtype, pd.CategoricalDtype)
            assert list(column.cat.categories) == layer_names == list(vaqdf.LAYER_NAMES)
        else:
            assert column.dtype == np.float64
        if v.marker_column:
            markers = frame[v.marker_column]
            assert isinstance(markers.dtype, pd.CategoricalDtype)
            assert set(markers.dropna()) <= {"", "* => ", "# => "}


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_metadata_of_every_example(path):
    meta = vaqdf.read_metadata(path)
    frame, read_meta = vaqdf.read_df(path)
    assert meta == read_meta
    assert meta.format_version in (1.0, 2.0)
    assert meta.rows == len(frame)
    assert [v.number for v in meta.variables] == list(range(1, len(meta.variables) + 1))
    outputs = sum(v.role == "output" for v in meta.variables)
    assert meta.first_data_record in (2 * len(meta.variables) + 2, 2 * len(meta.variables) + 3)
    assert len(meta.columns) == len(meta.variables) + outputs
    for v in meta.variables:
        assert v.role in ("input", "output")
        assert len(v.name) == len(v.subheading) == 12
        assert v.column == v.name.rstrip(" ") or v.column.startswith(v.name.rstrip(" ") + "_")


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_metadata_has_the_facts_of_dftodif_info(path, reference_info):
    meta = vaqdf.read_metadata(path)
    info = reference_info[path.name]
    assert meta.format_version == info["format_version"]
    assert meta.first_data_record == info["first_data_record"]
    assert meta.record_count == info["record_count"]
    assert meta.rows == info["rows"]
    assert len(meta.columns) == info["columns"]
    assert [
        {"number": v.number, "role": v.role, "name": v.name, "subheading": v.subheading,
         "layer_coded": v.layer_coded}
        for v in meta.variables
    ] == info["variables"]  # fmt: skip


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_layer_codes_are_the_numbers_of_the_dif_table(path, reference_outputs):
    frame, meta = vaqdf.read_df(path, layers="codes")
    data = read_dif(reference_outputs[(path.name, "dif")])[3:]
    for (v, part), position in zip(dif_columns(meta), range(len(meta.columns))):
        if not v.layer_coded or part == "marker":
            continue
        for row, cells in enumerate(data):
            kind, content = cells[position]
            got = frame[v.column].iloc[row]
            if kind == "number":  # outside the table of names
                assert got == pytest.approx(content, rel=1e-6, abs=0)
            elif content in ("", "*******", "#######"):
                assert math.isnan(got)
            else:  # the name of the rounded code (halves away from zero)
                code = math.floor(abs(got) + 0.5) * (1 if got >= 0 else -1)
                assert vaqdf.LAYER_NAMES[code] == content


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_dict_output_matches_the_frame(path):
    frame, _ = vaqdf.read_df(path)
    arrays, _ = vaqdf.read_df(path, output_format="dict")
    assert list(arrays) == list(frame.columns)
    for name, array in arrays.items():
        assert isinstance(array, np.ndarray) and len(array) == len(frame)
        if isinstance(frame[name].dtype, pd.CategoricalDtype):
            expected = frame[name].astype(object).where(frame[name].notna(), None)
            assert list(array) == list(expected)
        else:
            assert array.dtype == np.float64
            np.testing.assert_array_equal(array, frame[name].to_numpy())


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
@pytest.mark.parametrize("chunksize", [1, 3, 100_000])
def test_chunks_join_to_the_whole(path, chunksize):
    whole, meta = vaqdf.read_df(path)
    chunks = list(vaqdf.read_in_chunks(path, chunksize=chunksize))
    assert all(m == meta for _, m in chunks)
    assert all(len(f) <= chunksize for f, _ in chunks)
    assert all(len(f) > 0 for f, _ in chunks) or len(chunks) == 1
    joined = pd.concat([f for f, _ in chunks])
    pd.testing.assert_frame_equal(joined, whole)
