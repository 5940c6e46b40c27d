"""Where a data file comes from: a path, its bytes, or a binary file object."""

from __future__ import annotations

import os
from contextlib import contextmanager
from typing import IO, Iterator, Optional, Protocol, Union

from . import _vaqdf
from ._errors import DataFileError


class BinaryReadable(Protocol):
    """A binary file object: an open file, ``io.BytesIO``, an fsspec file."""

    def read(self, size: int = ..., /) -> bytes: ...


PathLike = Union[str, "os.PathLike[str]"]
#: A path (``str``, ``os.PathLike``, or ``bytes`` as the file system holds
#: it), the file's contents (``bytes`` holding a NUL byte, as every data file
#: does, or starting with ``$DF``; ``bytearray``; ``memoryview``), or a binary
#: file object.
DataSource = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview,
                   BinaryReadable, IO[bytes]]  # fmt: skip


def _is_contents(data: bytes) -> bool:
    """bytes that are a data file's contents rather than a path: no path holds
    a NUL byte, and every data file starts with "$DF"."""
    return b"\0" in data or data.startswith(b"$DF")


class Opened:
    """A data source made ready for the engine: a path in file-system bytes,
    or the contents in memory with a name for messages."""

    def __init__(self, source: DataSource):
        self.contents: Optional[bytes] = None
        self.path: Optional[str] = None  # DataFileError.path
        if isinstance(source, (bytearray, memoryview)):
            self.contents = bytes(source)
        elif isinstance(source, bytes) and _is_contents(source):
            self.contents = source
        elif isinstance(source, (str, bytes, os.PathLike)):
            self.origin = os.fsencode(os.fspath(source))
            self.path = os.fsdecode(self.origin)
            return
        elif callable(getattr(source, "read", None)):
            data = source.read()
            if not isinstance(data, (bytes, bytearray, memoryview)):
                raise TypeError(
                    f"the file object gives {type(data).__name__}, not bytes: "
                    "open it in binary mode"
                )
            self.contents = bytes(data)
            name = getattr(source, "path", None) or getattr(source, "name", None)
            if isinstance(name, (str, bytes)):
                self.path = os.fsdecode(name)
        else:
            raise TypeError(
                "expected a path, bytes or a binary file object, not " + type(source).__name__
            )
        self.origin = self.contents

    @property
    def in_memory(self) -> bool:
        return self.contents is not None

    def reader(
        self, dtype: str = "float64", layers: str = "names", salvage: bool = False
    ) -> _vaqdf.Reader:
        """A fresh engine reader over the source (raises as the engine does)."""
        name = self.path if self.path is not None else "BYTES"
        with self.errors():
            return _vaqdf.Reader(
                self.origin, self.in_memory, os.fsencode(name), dtype == "float32",
                layers == "codes", salvage,
            )  # fmt: skip

    @contextmanager
    def errors(self) -> Iterator[None]:
        """DataFileError.path is the file's path, or None for unnamed contents."""
        try:
            yield
        except DataFileError as error:
            error.path = self.path
            raise
