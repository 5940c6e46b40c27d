"""An analyst's script, checked with mypy --strict against the package's types."""

from __future__ import annotations

import io
import warnings
from typing import Any, Dict, Iterator, List, Tuple

import numpy as np
import numpy.typing as npt

import vaqdf


def mean_depth(path: str) -> float:
    df, meta = vaqdf.read_df(path, usecols=["DEPTH"], skiprows=1, nrows=10)
    rows: int = meta.rows
    labels: Dict[str, str] = meta.column_labels
    names: Tuple[str, ...] = meta.layer_names
    assert rows >= 0 and labels and names
    return float(df["DEPTH"].mean())


def arrays(data: bytes) -> Dict[str, npt.NDArray[Any]]:
    columns, _ = vaqdf.read_df(io.BytesIO(data), output_format="dict", dtype="float32")
    return columns


def chunks(path: str) -> Iterator[int]:
    for frame, meta in vaqdf.read_in_chunks(path, 1000, layers="codes"):
        yield len(frame) + meta.format_version.__int__()


def many(paths: List[str]) -> int:
    results = vaqdf.read_many(paths, workers=2)
    return sum(m.rows for _, m in results)


def export(path: str) -> None:
    try:
        vaqdf.translate(path, "out.csv", format="csv", encoding="cp437", header="single")
    except vaqdf.DataFileError as error:
        number: int | None = error.number
        print(error.message, number, error.path)
    except PermissionError as error:
        print(error.filename)


def info(path: str) -> Dict[str, Any]:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vaqdf.LayerCodeWarning)
        return vaqdf.read_metadata(path).to_dict()


version: str = vaqdf.__version__
singles = np.float32(1)
