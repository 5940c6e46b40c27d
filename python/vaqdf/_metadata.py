"""What a data file holds, apart from its values."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import List, Optional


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
class Metadata:
    """The facts of a data file, as ``dftodif --info --json`` gives them:
    its format number, the record its data starts at, its records (of 64
    bytes, the last one possibly partial), the number of data rows, its
    variables, and the names of the columns ``read_df`` gives, in order
    (as many as the table's columns)."""

    format_version: float
    first_data_record: int
    record_count: int
    rows: int
    variables: List[Variable] = field(default_factory=list)
    columns: List[str] = field(default_factory=list)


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
    )
