"""Data files into the programs' output files."""

from __future__ import annotations

import errno
import os

from typing import Literal

from . import _vaqdf
from ._source import PathLike

TranslateFormat = Literal["dif", "csv", "xlsx"]
Encoding = Literal["utf-8", "cp437"]
Header = Literal["three", "single"]


def _engine_path(path: PathLike) -> bytes:
    """The path as the bytes the file system holds."""
    return os.fsencode(os.fspath(path))


def translate(
    path: PathLike, out: PathLike, format: TranslateFormat = "dif", encoding: Encoding = "utf-8",
    header: Header = "three",
) -> None:  # fmt: skip
    """Translates the data file ``path`` into ``out``, the file ``dftodif``
    writes: ``"dif"`` (byte for byte as vaqdif writes it), ``"csv"`` (as
    ``dftodif --csv``; ``encoding`` ``"utf-8"`` or ``"cp437"`` as its
    ``--encoding``, ``header`` ``"three"`` or ``"single"`` as its
    ``--header``) or ``"xlsx"`` (as ``dftodif --xlsx``).

    ``out`` replaces an earlier file only once it is complete: a failed
    translation leaves the earlier file as it was and no partial file.
    Raises DataFileError (with the programs' message) when the data file is
    refused or a disk error occurs, FileNotFoundError for a missing data file
    or output folder, IsADirectoryError for an ``out`` that is a folder, and
    ValueError for an unknown format or an ``out`` that is the data file.
    """
    if format not in _vaqdf.output_formats():
        raise ValueError(f"format must be one of {tuple(_vaqdf.output_formats())}, not {format!r}")
    if encoding not in ("utf-8", "cp437"):
        raise ValueError(f"encoding must be 'utf-8' or 'cp437', not {encoding!r}")
    if header not in ("three", "single"):
        raise ValueError(f"header must be 'three' or 'single', not {header!r}")
    source, target = _engine_path(path), _engine_path(out)
    try:
        same = os.path.samefile(source, target)
    except OSError:  # either does not exist (yet)
        same = False
    if same:
        raise ValueError(f"the output file {os.fsdecode(target)} would replace the data file")
    if os.path.isdir(target):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), os.fsdecode(target))
    _vaqdf.translate(source, target, format, encoding, header)
