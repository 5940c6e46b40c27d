"""The exception a data file that cannot be read raises."""

from __future__ import annotations

from typing import Any, Optional, Tuple


class DataFileError(Exception):
    """A data file the engine refuses, or a disk error while reading or writing.

    ``str(error)`` is the message the programs show for it, for example
    ``"File BAD is not a valid data file"``; ``number`` is the error number
    where there is one (``None`` for a file that is not a valid data file,
    of an unknown format or with too many variables); ``path`` is the data
    file's path.
    """

    def __init__(
        self, message: str, number: Optional[int] = None, path: Optional[str] = None
    ) -> None:
        super().__init__(message)
        self.message = message
        self.number = number
        self.path = path

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:  # survives the trip back from a worker process
        return (type(self), (self.message, self.number, self.path))

    def __repr__(self) -> str:
        return f"DataFileError({self.message!r}, number={self.number!r}, path={self.path!r})"
