"""The exception a data file that cannot be read raises."""

from __future__ import annotations

from typing import Optional


class DataFileError(Exception):
    """A data file the engine refuses, or a disk error while reading or writing.

    ``str(error)`` is the message dftodif shows for it: for a refused file the
    programs' text, for example ``"File BAD is not a valid data file"``; for a
    failure of the system its own terms with its reason, for example
    ``"cannot write out/BIG.DIF: No space left on device"``; ``number`` is the error number
    where there is one (``None`` for a file that is not a valid data file,
    of an unknown format or with too many variables); ``path`` is the data
    file's path.
    """

    def __init__(self, message: str, number: Optional[int] = None, path: Optional[str] = None):
        super().__init__(message)
        self.message = message
        self.number = number
        self.path = path

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):  # survives the trip back from a worker process
        return (type(self), (self.message, self.number, self.path))

    def __repr__(self) -> str:
        return f"DataFileError({self.message!r}, number={self.number!r}, path={self.path!r})"
