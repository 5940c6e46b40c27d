"""Data files into DataFrames or NumPy arrays."""

from __future__ import annotations

import os
from concurrent.futures import ProcessPoolExecutor
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _vaqdf
from ._metadata import Metadata, metadata_from_engine

PathLike = Union[str, "os.PathLike[str]"]
Frame = Any  # a pandas.DataFrame, or a dict of NumPy arrays
_FORMATS = ("pandas", "dict")


def _engine_path(path: PathLike) -> bytes:
    """The path as the bytes the file system holds."""
    return os.fsencode(os.fspath(path))


def _check_format(output_format: str) -> None:
    if output_format not in _FORMATS:
        raise ValueError(f"output_format must be one of {_FORMATS}, not {output_format!r}")


def _table(
    raw: dict, meta: Metadata, rows: int, columns: list, output_format: str, start: int
) -> Frame:
    """The engine's column arrays as a DataFrame or a dict, in Metadata.columns order."""
    value_of: Dict[int, Any] = {}
    marker_of: Dict[int, Any] = {}
    for column, variable, role in zip(columns, raw["column_variable"], raw["column_role"]):
        (marker_of if role == "marker" else value_of)[variable] = column
    ordered: List[Tuple[str, Any]] = []
    for index, v in enumerate(meta.variables):
        ordered.append((v.column, value_of[index]))
        if v.marker_column is not None:
            ordered.append((v.marker_column, marker_of[index]))

    if output_format == "dict":
        out: Dict[str, np.ndarray] = {}
        for name, column in ordered:
            if isinstance(column, tuple):
                codes, categories = column
                texts = np.empty(len(categories) + 1, dtype=object)
                texts[:-1] = categories
                texts[-1] = None  # code -1: no value
                out[name] = texts[codes]
            else:
                out[name] = column
        return out

    import pandas as pd

    data = {}
    for name, column in ordered:
        if isinstance(column, tuple):
            codes, categories = column
            data[name] = pd.Categorical.from_codes(codes, categories=categories)
        else:
            data[name] = column
    return pd.DataFrame(data, index=pd.RangeIndex(start, start + rows), copy=False)


def read_df(path: PathLike, output_format: str = "pandas") -> Tuple[Frame, Metadata]:
    """Reads a data file (.DF) whole.

    Returns ``(frame, metadata)``. ``frame`` is a pandas DataFrame with one
    column per variable, named by its name without trailing blanks (a
    repeated name gets a suffix ``_2``, ``_3``, ...): numbers as float32 (the
    exact stored values; NaN where a slot holds no value or a stand-in),
    layer-coded variables as a Categorical of the layer names, and beside each
    output variable its markers in a Categorical column ``<name>_marker``.
    With ``output_format="dict"`` it is a dict of NumPy arrays in the same
    order (texts as object arrays, ``None`` for no value).

    Raises DataFileError for a file the engine refuses or a disk error, and
    FileNotFoundError for a missing file.
    """
    _check_format(output_format)
    reader = _vaqdf.Reader(_engine_path(path))
    raw = reader.metadata()
    rows, columns = reader.read(-1)
    meta = metadata_from_engine(raw, rows=rows)
    return _table(raw, meta, rows, columns, output_format, 0), meta


def read_metadata(path: PathLike) -> Metadata:
    """Reads the metadata of a data file without its values (the rows are
    counted by looking for the end marker at each row start)."""
    return metadata_from_engine(_vaqdf.read_metadata(_engine_path(path)))


def read_in_chunks(
    path: PathLike, chunksize: int = 100_000, output_format: str = "pandas"
) -> Iterator[Tuple[Frame, Metadata]]:
    """Reads a data file in chunks of at most ``chunksize`` rows, in constant memory.

    Yields ``(frame, metadata)`` per chunk, as ``read_df`` gives them; the
    frames' indexes continue from chunk to chunk, so ``pandas.concat`` of the
    chunks equals ``read_df``. ``metadata.rows`` is the row count of the whole
    file. A file without rows yields one empty frame. The file is opened (and
    a refused file raises DataFileError) by this call, before the first chunk.
    """
    _check_format(output_format)
    if not isinstance(chunksize, int) or chunksize < 1:
        raise ValueError(f"chunksize must be a positive whole number, not {chunksize!r}")
    engine_path = _engine_path(path)
    reader = _vaqdf.Reader(engine_path)
    raw = reader.metadata()
    meta = metadata_from_engine(raw, rows=_vaqdf.read_metadata(engine_path)["rows"])

    def chunks() -> Iterator[Tuple[Frame, Metadata]]:
        start = 0
        while True:
            rows, columns = reader.read(chunksize)
            if rows > 0 or start == 0:
                yield _table(raw, meta, rows, columns, output_format, start), meta
            start += rows
            if reader.finished or rows == 0:
                return

    return chunks()


def read_many(
    paths: Iterable[PathLike], workers: Optional[int] = None, output_format: str = "pandas"
) -> List[Tuple[Frame, Metadata]]:
    """Reads many data files in parallel processes.

    Returns the ``read_df`` result of each path, in the order of ``paths``.
    ``workers`` is the number of processes (default: one per CPU, at most one
    per file; 1 reads in this process). The first failing file, in order,
    raises its error.
    """
    _check_format(output_format)
    paths = [os.fspath(p) for p in paths]
    if workers is None:
        workers = os.cpu_count() or 1
    if not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a positive whole number, not {workers!r}")
    workers = min(workers, len(paths))
    if workers <= 1:
        return [read_df(p, output_format) for p in paths]
    with ProcessPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(read_df, paths, [output_format] * len(paths)))
