"""Data files into DataFrames or NumPy arrays."""

from __future__ import annotations

import functools
import os
import warnings
from concurrent.futures import ThreadPoolExecutor
from typing import (
    TYPE_CHECKING, Any, Dict, Iterable, Iterator, List, Literal, Optional, Sequence, Tuple,
    Union, overload,
)  # fmt: skip

import numpy as np
import numpy.typing as npt

from . import _vaqdf
from ._errors import DataLossWarning, shown_name
from ._metadata import Metadata, Problem, metadata_from_engine, problems_from_engine
from ._source import DataSource, Opened

if TYPE_CHECKING:
    import pandas as pd  # type: ignore[import]

OutputFormat = Literal["pandas", "dict"]
DType = Literal["float64", "float32"]
Layers = Literal["names", "codes"]
Arrays = Dict[str, npt.NDArray[Any]]
Frame = Union["pd.DataFrame", Arrays]
_FORMATS = ("pandas", "dict")
_LAYERS = ("names", "codes")


class LayerCodeWarning(UserWarning):
    """Values of a layer-coded column whose code lies outside the table of
    layer names: with ``layers="names"`` they are missing values (NaN);
    ``layers="codes"`` gives every stored value."""


def _check_format(output_format: str) -> None:
    if output_format not in _FORMATS:
        raise ValueError(f"output_format must be one of {_FORMATS}, not {output_format!r}")


def _check_options(dtype: Any, layers: str) -> str:
    """The dtype's name, once dtype and layers are known to be valid."""
    try:
        name = np.dtype(dtype).name
    except TypeError:
        name = repr(dtype)
    if name not in ("float64", "float32"):
        raise ValueError(f"dtype must be 'float64' or 'float32', not {dtype!r}")
    if layers not in _LAYERS:
        raise ValueError(f"layers must be one of {_LAYERS}, not {layers!r}")
    return name


def _count(value: Any, what: str, allow_none: bool = False) -> Optional[int]:
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
        raise ValueError(f"{what} must be a whole number of 0 or more, not {value!r}")
    return int(value)


class _Plan:
    """Which of the engine's table columns a read stores, and the names and
    order of the columns it gives (Metadata.columns order)."""

    def __init__(self, raw: Dict[str, Any], meta: Metadata, usecols: Optional[Sequence[str]]):
        if isinstance(usecols, (str, bytes)):
            raise TypeError("usecols must be a list of column names, not one text")
        wanted_names = set(meta.columns) if usecols is None else set(usecols)
        unknown = [c for c in (usecols or ()) if c not in meta.columns]
        if unknown:
            raise ValueError(f"no such columns: {unknown!r} (the columns: {meta.columns!r})")
        name_of: Dict[Tuple[int, str], str] = {}
        for index, v in enumerate(meta.variables):
            name_of[(index, "value")] = v.column
            if v.marker_column is not None:
                name_of[(index, "marker")] = v.marker_column
        # Engine table columns: (variable index, role) -> its position.
        self.position: Dict[str, int] = {}
        roles = zip(raw["column_variable"], raw["column_role"])
        for position, (variable, role) in enumerate(roles):
            name = name_of[(variable, "marker" if role == "marker" else "value")]
            self.position[name] = position
        self.names = [c for c in meta.columns if c in wanted_names]
        self.wanted = [False] * len(self.position)
        for name in self.names:
            self.wanted[self.position[name]] = True


def _table(
    plan: _Plan, rows: int, columns: List[Any], output_format: str, start: int, meta: Metadata
) -> Frame:
    """The engine's column arrays as a DataFrame or a dict, in plan order."""
    ordered = [(name, columns[plan.position[name]]) for name in plan.names]
    if output_format == "dict":
        out: Arrays = {}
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
    frame = pd.DataFrame(data, index=pd.RangeIndex(start, start + rows), copy=False)
    frame.attrs["vaqdf"] = meta.to_dict()
    return frame


class _Warner:
    """Warns once per column about layer codes outside the table of names."""

    def __init__(self, opened: Opened, plan: _Plan):
        self.where = shown_name(opened.path) if opened.path is not None else "data file"
        self.plan = plan
        self.told: set[str] = set()

    def __call__(self, uncategorised: List[int], meta: Metadata) -> None:
        layer_columns = {v.column for v in meta.variables if v.layer_coded}
        for name in self.plan.names:
            count = uncategorised[self.plan.position[name]]
            if name in layer_columns and count and name not in self.told:
                self.told.add(name)
                warnings.warn(
                    f"{self.where}: column {name}: {count} values outside the table of layer "
                    "names are missing values; layers='codes' gives the stored values",
                    LayerCodeWarning,
                    stacklevel=3,
                )


def _warn_of_loss(where: str, meta: Metadata, stacklevel: int) -> None:
    """The DataLossWarning of a salvaged file with problems above info."""
    lost = [p.message for p in meta.problems if p.severity != "info"]
    if lost:
        warnings.warn(DataLossWarning(f"{where}: " + "; ".join(lost)), stacklevel=stacklevel + 1)


class _Read:
    """One data source opened for a read of some of its columns and rows."""

    def __init__(
        self, source: DataSource, usecols: Optional[Sequence[str]], skiprows: Any, nrows: Any,
        dtype: Any, layers: str, salvage: bool,
    ):  # fmt: skip
        dtype_name = _check_options(dtype, layers)
        self.skiprows = _count(skiprows, "skiprows") or 0
        self.nrows = _count(nrows, "nrows", allow_none=True)
        self.opened = Opened(source)
        self.reader = self.opened.reader(dtype_name, layers, bool(salvage))
        self.raw = self.reader.metadata()
        self.meta = metadata_from_engine(self.raw)
        self.plan = _Plan(self.raw, self.meta, usecols)
        self.reader.select(self.plan.wanted)
        self.warn = _Warner(self.opened, self.plan)
        if salvage:
            _warn_of_loss(self.warn.where, self.meta, stacklevel=3)

    def start(self, count_rows: bool) -> Tuple[int, int]:
        """Goes to the first row to read: (that row, rows to read or -1 for all).
        Counting the file's rows (no value is decoded) sets meta.rows."""
        if not count_rows:
            return 0, -1
        with self.opened.errors():
            total = self.reader.count_rows()
            first = min(self.skiprows, total)
            self.reader.seek(first)
        self.meta = metadata_from_engine(self.raw, rows=total)
        left = total - first
        return first, left if self.nrows is None else min(self.nrows, left)

    def chunk(self, max_rows: int) -> Tuple[int, List[Any], List[int]]:
        with self.opened.errors():
            rows, columns, uncategorised = self.reader.read(max_rows)
        return int(rows), list(columns), list(uncategorised)


@overload
def read_df(
    path: DataSource, usecols: Optional[Sequence[str]] = ..., skiprows: int = ...,
    nrows: Optional[int] = ..., *, output_format: Literal["pandas"] = ..., dtype: DType = ...,
    layers: Layers = ..., salvage: bool = ...,
) -> Tuple["pd.DataFrame", Metadata]: ...  # fmt: skip
@overload
def read_df(
    path: DataSource, usecols: Optional[Sequence[str]] = ..., skiprows: int = ...,
    nrows: Optional[int] = ..., *, output_format: Literal["dict"], dtype: DType = ...,
    layers: Layers = ..., salvage: bool = ...,
) -> Tuple[Arrays, Metadata]: ...  # fmt: skip
def read_df(
    path: DataSource, usecols: Optional[Sequence[str]] = None, skiprows: int = 0,
    nrows: Optional[int] = None, *, output_format: OutputFormat = "pandas",
    dtype: DType = "float64", layers: Layers = "names", salvage: bool = False,
) -> Tuple[Frame, Metadata]:  # fmt: skip
    """Reads a data file (.DF), whole or some of its columns and rows.

    ``path`` is a path (``str``, ``os.PathLike``, or ``bytes`` as the file
    system holds it), the file's contents (``bytes`` holding a NUL byte or
    starting with ``$DF``, as every data file does; ``bytearray``,
    ``memoryview``), or a binary file object (an open file, ``io.BytesIO``,
    an fsspec file), read from its position to its end.

    Returns ``(frame, metadata)``. ``frame`` is a pandas DataFrame with one
    column per variable, named by its name without trailing blanks (a
    repeated name gets a suffix ``_2``, ``_3``, ...): numbers as float64
    (every stored value exactly; NaN where a slot holds no value or a
    stand-in), layer-coded variables as a Categorical whose categories are
    always the eight layer names, and beside each output variable its
    markers in a Categorical column ``<name>_marker``. ``frame.attrs["vaqdf"]``
    is ``metadata.to_dict()``. With ``output_format="dict"`` it is a dict of
    NumPy arrays in the same order (texts as object arrays, ``None`` for no
    value).

    ``usecols`` names the columns to give (the values of the others are
    not decoded, and no array is made for them); ``skiprows`` rows are
    skipped and at most ``nrows`` read, without decoding the rows outside
    that range (``metadata.rows`` stays the file's row count, found by
    looking for the end marker at each row start).

    ``dtype="float32"`` gives numbers as float32, half the memory, but rounds
    the values below 2**-126 (about 1.2e-38), which float32 holds only as
    subnormals with fewer bits; every other stored value stays exact.

    ``layers="codes"`` gives layer-coded variables as their stored values
    (float64, such as 2.4 or 9) instead of names. With ``layers="names"`` a
    value whose code, rounded, lies outside 0 to 7 has no name: it is a
    missing value, and a ``LayerCodeWarning`` says how many there are.

    ``metadata.problems`` lists what is wrong with the file. A damaged file
    (cut short, without its end marker, ...) raises DataFileError; with
    ``salvage=True`` it gives its complete rows instead, and nothing else
    (no value is guessed), with a DataLossWarning that names the problems.

    Raises DataFileError for a file the engine refuses or a disk error, and
    the OSError of the reason (FileNotFoundError, PermissionError,
    IsADirectoryError, ...) for a file that cannot be opened.
    """
    _check_format(output_format)
    read = _Read(path, usecols, skiprows, nrows, dtype, layers, salvage)
    first, count = read.start(count_rows=read.skiprows > 0 or read.nrows is not None)
    rows, columns, uncategorised = read.chunk(count)
    meta = read.meta if count >= 0 else metadata_from_engine(read.raw, rows=rows)
    read.warn(uncategorised, meta)
    return _table(read.plan, rows, columns, output_format, first, meta), meta


def read_metadata(path: DataSource, salvage: bool = False) -> Metadata:
    """Reads the metadata of a data file without its values (the rows are
    counted by looking for the end marker at each row start), with its
    problems. A damaged file raises DataFileError as ``read_df`` does; with
    ``salvage=True`` the metadata describes what ``read_df(path,
    salvage=True)`` reads."""
    opened = Opened(path)
    if not opened.in_memory:
        with opened.errors():
            return metadata_from_engine(_vaqdf.read_metadata(opened.origin, bool(salvage)))
    reader = opened.reader(salvage=bool(salvage))
    with opened.errors():
        return metadata_from_engine(reader.metadata())


def check(path: DataSource) -> List[Problem]:
    """The problems of a data file (a path, its contents or a binary file
    object, as ``read_df`` takes them), read without its values: empty for a
    healthy file, problems of severity ``"info"`` only for a harmless one. A
    file that cannot be read at all has its ``"fatal"`` problem (no
    exception); FileNotFoundError for a missing file."""
    opened = Opened(path)
    if not opened.in_memory:
        return problems_from_engine(_vaqdf.diagnose(opened.origin))
    name = opened.path if opened.path is not None else "BYTES"
    with opened.errors():
        return problems_from_engine(_vaqdf.diagnose_contents(opened.origin, os.fsencode(name)))


def read_in_chunks(
    path: DataSource, chunksize: int = 100_000, *, output_format: OutputFormat = "pandas",
    usecols: Optional[Sequence[str]] = None, skiprows: int = 0, nrows: Optional[int] = None,
    dtype: DType = "float64", layers: Layers = "names", salvage: bool = False,
) -> Iterator[Tuple[Frame, Metadata]]:  # fmt: skip
    """Reads a data file in chunks of at most ``chunksize`` rows, in constant memory.

    Yields ``(frame, metadata)`` per chunk, as ``read_df`` gives them (the
    same columns, types and categories in every chunk); the frames' indexes
    continue from chunk to chunk, so ``pandas.concat`` of the chunks equals
    ``read_df`` with the same options. ``metadata.rows`` is the row count of
    the whole file. A file without rows yields one empty frame. The file is
    opened (and a refused file raises DataFileError) by this call, before the
    first chunk; with ``salvage=True`` a damaged file gives its complete rows,
    and this call warns with DataLossWarning, as ``read_df`` does.
    """
    _check_format(output_format)
    if isinstance(chunksize, bool) or not isinstance(chunksize, int) or chunksize < 1:
        raise ValueError(f"chunksize must be a positive whole number, not {chunksize!r}")
    read = _Read(path, usecols, skiprows, nrows, dtype, layers, salvage)
    first, count = read.start(count_rows=True)

    def chunks() -> Iterator[Tuple[Frame, Metadata]]:
        start, left = first, count
        while True:
            rows, columns, uncategorised = read.chunk(min(chunksize, left))
            read.warn(uncategorised, read.meta)
            if rows > 0 or start == first:
                yield _table(read.plan, rows, columns, output_format, start, read.meta), read.meta
            start += rows
            left -= rows
            if read.reader.finished or rows == 0 or left == 0:
                return

    return chunks()


def read_many(
    paths: Iterable[DataSource], workers: Optional[int] = None, *,
    output_format: OutputFormat = "pandas", **options: Any,
) -> List[Tuple[Frame, Metadata]]:  # fmt: skip
    """Reads many data files in parallel.

    Returns the ``read_df`` result of each path, in the order of ``paths``;
    ``options`` are ``read_df``'s (``usecols``, ``dtype``, ``salvage``, ...). The files
    are decoded in ``workers`` threads at once (default: one per CPU, at most
    one per file; 1 reads one after the other): the engine decodes without
    holding the interpreter lock, and the frames are built in this process,
    so nothing is copied between processes. The first failing file, in
    order, raises its error.
    """
    _check_format(output_format)
    sources = list(paths)
    if workers is None:
        workers = os.cpu_count() or 1
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a positive whole number, not {workers!r}")
    workers = min(workers, len(sources))
    read = functools.partial(read_df, output_format=output_format, **options)
    if workers <= 1:
        return [read(p) for p in sources]
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(read, sources))
