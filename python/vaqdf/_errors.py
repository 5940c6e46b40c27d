"""The exception a data file that cannot be read raises."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Tuple


class DataLossWarning(UserWarning):
    """A damaged file read with ``salvage=True``: rows were left out, or some
    rows read may not be what was stored. The message names each problem;
    ``Metadata.problems`` has them in full."""


class DataFileError(Exception):
    """A data file the engine refuses, or a disk error while reading or writing.

    ``str(error)`` is the message dftodif shows for it: for a refused file the
    programs' text, for example ``"File BAD is not a valid data file"``; for a
    failure of the system its own terms with its reason, for example
    ``"cannot write out/BIG.DIF: No space left on device"``; ``number`` is the error number
    where there is one (``None`` for a file that is not a valid data file,
    of an unknown format or with too many variables); ``path`` is the data
    file's path. ``problems`` lists what the diagnosis found wrong with the
    file (``vaqdf.Problem``; empty for a disk error before it was read). A
    damaged file that salvage can read says so in its message, for example
    ``"File CUT is not a valid data file (cut short at record 355;
    salvage=True reads the 120 complete rows)"``.
    """

    def __init__(
        self,
        message: str,
        number: Optional[int] = None,
        path: Optional[str] = None,
        problems: Sequence[Any] = (),
    ) -> None:
        super().__init__(message)
        self.message = message
        self.number = number
        self.path = path
        self.problems = list(problems)

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:  # survives the trip back from a worker process
        return (type(self), (self.message, self.number, self.path, self.problems))

    def __repr__(self) -> str:
        return f"DataFileError({self.message!r}, number={self.number!r}, path={self.path!r})"
