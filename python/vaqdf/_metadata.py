"""What a data file holds, apart from its values."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Iterable, List, Optional


@dataclass(frozen=True)
class Variable:
    """One variable of a data file.

    ``number`` counts from 1; ``role`` is ``"input"`` or ``"output"``;
    ``name`` and ``subheading`` are the 12 characters as stored (decoded
    from code page 437, trailing blanks kept); ``layer_coded`` tells whether
    its values are layer codes, shown as layer names. ``column`` is the name
    of its column in a DataFrame, ``marker_column`` that of its marker
    column (output variables only).
    """

    number: int
    role: str
    name: str
    subheading: str
    layer_coded: bool
    column: str
    marker_column: Optional[str] = None


@dataclass(frozen=True)
class Problem:
    """Something wrong with a data file, as ``dftodif --info`` lists it.

    ``kind`` is one of ``"not_data_file"``, ``"unknown_format"``,
    ``"too_many_variables"``, ``"bad_header"`` (nothing can be read),
    ``"count_mismatch"`` (the header's variable count disagrees with the
    variable records), ``"cut_short"`` (the file ends inside its values),
    ``"no_end_marker"`` (it ends at a record boundary without the end
    marker), ``"zeroed_records"`` (a run of records of zero bytes, as a lost
    sector leaves them) or ``"trailing_bytes"`` (bytes after the end).
    ``severity`` is ``"fatal"`` (nothing can be read), ``"data-lost"`` (rows
    or values cannot be recovered), ``"suspect"`` (rows are read but may not
    be what was stored) or ``"info"`` (harmless). ``record`` (from 1) and
    ``offset`` (in bytes) tell where it was found. ``rows`` is the range of
    frame positions (from 0) the problem concerns, or None: for a file cut
    short, the complete rows that were read; for zeroed records, the rows
    read from them. ``complete_rows`` and ``incomplete_rows`` (0 or 1: a row
    cut in two) are given for the kinds that end a file early.
    """

    kind: str
    severity: str
    record: int
    offset: int
    message: str
    rows: Optional[range] = None
    complete_rows: Optional[int] = None
    incomplete_rows: Optional[int] = None


def problems_from_engine(raw: Iterable[dict]) -> List[Problem]:
    """Problems from the engine's dicts (rows as first and last, from 1)."""
    problems = []
    for p in raw:
        rows = p["rows"]
        problems.append(
            Problem(
                kind=p["kind"],
                severity=p["severity"],
                record=int(p["record"]),
                offset=int(p["offset"]),
                message=p["message"],
                rows=None if rows is None else range(rows[0] - 1, rows[1]),
                complete_rows=p["complete_rows"],
                incomplete_rows=p["incomplete_rows"],
            )
        )
    return problems


@dataclass(frozen=True)
class Metadata:
    """The facts of a data file, as ``dftodif --info --json`` gives them:
    its format number, the record its data starts at, its records (of 64
    bytes, the last one possibly partial), the number of data rows, its
    variables, and the names of the columns ``read_df`` gives, in order
    (as many as the table's columns). ``problems`` lists what is wrong with
    the file (empty for a healthy one); for a file read with
    ``salvage=True`` ``rows`` counts the rows read."""

    format_version: float
    first_data_record: int
    record_count: int
    rows: int
    variables: List[Variable] = field(default_factory=list)
    columns: List[str] = field(default_factory=list)
    problems: List[Problem] = field(default_factory=list)


def _unique(name: str, used: set) -> str:
    """name, or name with the first free suffix _2, _3, ... when it is taken."""
    candidate = name
    k = 2
    while candidate in used:
        candidate = f"{name}_{k}"
        k += 1
    used.add(candidate)
    return candidate


def metadata_from_engine(raw: dict, rows: Optional[int] = None) -> Metadata:
    """Builds Metadata from the engine's dict; rows overrides its row count."""
    used: set = set()
    variables = []
    for v in raw["variables"]:
        column = _unique(v["name"].rstrip(" "), used)
        marker = None if v["is_input"] else _unique(column + "_marker", used)
        variables.append(
            Variable(
                number=v["number"],
                role="input" if v["is_input"] else "output",
                name=v["name"],
                subheading=v["subheading"],
                layer_coded=bool(v["layer_coded"]),
                column=column,
                marker_column=marker,
            )
        )
    columns = []
    for v in variables:
        columns.append(v.column)
        if v.marker_column is not None:
            columns.append(v.marker_column)
    return Metadata(
        format_version=float(raw["format_version"]),
        first_data_record=int(raw["first_data_record"]),
        record_count=int(raw["record_count"]),
        rows=int(raw["rows"] if rows is None else rows),
        variables=variables,
        columns=columns,
        problems=problems_from_engine(raw.get("problems", [])),
    )
