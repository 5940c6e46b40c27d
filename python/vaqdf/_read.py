"""Data files into DataFrames or NumPy arrays."""

from __future__ import annotations

import os
import warnings
from concurrent.futures import ProcessPoolExecutor
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _vaqdf
from ._errors import DataLossWarning
from ._metadata import Metadata, Problem, metadata_from_engine, problems_from_engine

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


def _warn_of_loss(path: PathLike, meta: Metadata, stacklevel: int) -> None:
    """The DataLossWarning of a salvaged file with problems above info."""
    lost = [p.message for p in meta.problems if p.severity != "info"]
    if lost:
        name = os.fsdecode(os.fspath(path))
        warnings.warn(DataLossWarning(f"{name}: " + "; ".join(lost)), stacklevel=stacklevel + 1)


def read_df(
    path: PathLike, output_format: str = "pandas", salvage: bool = False
) -> Tuple[Frame, Metadata]:
    """Reads a data file (.DF) whole.

    Returns ``(frame, metadata)``. ``frame`` is a pandas DataFrame with one
    column per variable, named by its name without trailing blanks (a
    repeated name gets a suffix ``_2``, ``_3``, ...): numbers as float32 (the
    exact stored values; NaN where a slot holds no value or a stand-in),
    layer-coded variables as a Categorical of the layer names, and beside each
    output variable its markers in a Categorical column ``<name>_marker``.
    With ``output_format="dict"`` it is a dict of NumPy arrays in the same
    order (texts as object arrays, ``None`` for no value).

    ``metadata.problems`` lists what is wrong with the file. A damaged file
    (cut short, without its end marker, ...) raises DataFileError; with
    ``salvage=True`` it gives its complete rows instead, and nothing else
    (no value is guessed), with a DataLossWarning that names the problems.

    Raises DataFileError for a file the engine refuses or a disk error, and
    FileNotFoundError for a missing file.
    """
    _check_format(output_format)
    reader = _vaqdf.Reader(_engine_path(path), bool(salvage))
    raw = reader.metadata()
    rows, columns = reader.read(-1)
    meta = metadata_from_engine(raw, rows=rows)
    if salvage:
        _warn_of_loss(path, meta, stacklevel=2)
    return _table(raw, meta, rows, columns, output_format, 0), meta


def read_metadata(path: PathLike, salvage: bool = False) -> Metadata:
    """Reads the metadata of a data file without its values (the rows are
    counted by looking for the end marker at each row start), with its
    problems. A damaged file raises DataFileError as ``read_df`` does; with
    ``salvage=True`` the metadata describes what ``read_df(path,
    salvage=True)`` reads."""
    return metadata_from_engine(_vaqdf.read_metadata(_engine_path(path), bool(salvage)))


def check(path: PathLike) -> List[Problem]:
    """The problems of a data file, read without its values: empty for a
    healthy file, problems of severity ``"info"`` only for a harmless one. A
    file that cannot be read at all has its ``"fatal"`` problem (no
    exception); FileNotFoundError for a missing file."""
    return problems_from_engine(_vaqdf.diagnose(_engine_path(path)))


def read_in_chunks(
    path: PathLike, chunksize: int = 100_000, output_format: str = "pandas", salvage: bool = False
) -> Iterator[Tuple[Frame, Metadata]]:
    """Reads a data file in chunks of at most ``chunksize`` rows, in constant memory.

    Yields ``(frame, metadata)`` per chunk, as ``read_df`` gives them; the
    frames' indexes continue from chunk to chunk, so ``pandas.concat`` of the
    chunks equals ``read_df``. ``metadata.rows`` is the row count of the whole
    file. A file without rows yields one empty frame. The file is opened (and
    a refused file raises DataFileError) by this call, before the first chunk;
    with ``salvage=True`` a damaged file gives its complete rows, and this
    call warns with DataLossWarning, as ``read_df`` does.
    """
    _check_format(output_format)
    if not isinstance(chunksize, int) or chunksize < 1:
        raise ValueError(f"chunksize must be a positive whole number, not {chunksize!r}")
    reader = _vaqdf.Reader(_engine_path(path), bool(salvage))
    raw = reader.metadata()
    meta = metadata_from_engine(raw)
    if salvage:
        _warn_of_loss(path, meta, stacklevel=2)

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
    paths: Iterable[PathLike],
    workers: Optional[int] = None,
    output_format: str = "pandas",
    salvage: bool = False,
) -> List[Tuple[Frame, Metadata]]:
    """Reads many data files in parallel processes.

    Returns the ``read_df`` result of each path, in the order of ``paths``.
    ``workers`` is the number of processes (default: one per CPU, at most one
    per file; 1 reads in this process). The first failing file, in order,
    raises its error. ``salvage`` is passed to each ``read_df`` (the warnings
    of files read in worker processes stay there; ``metadata.problems`` come back).
    """
    _check_format(output_format)
    paths = [os.fspath(p) for p in paths]
    if workers is None:
        workers = os.cpu_count() or 1
    if not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a positive whole number, not {workers!r}")
    workers = min(workers, len(paths))
    if workers <= 1:
        return [read_df(p, output_format, salvage) for p in paths]
    with ProcessPoolExecutor(max_workers=workers) as pool:
        return list(
            pool.map(read_df, paths, [output_format] * len(paths), [salvage] * len(paths))
        )
