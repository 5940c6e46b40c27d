"""What a data file holds, apart from its values."""

from __future__ import annotations

from dataclasses import asdict, dataclass, field
from typing import Any, Dict, Iterable, List, Optional, Tuple

#: The table of layer names: a layer code, rounded to the nearest whole
#: number (halves away from zero), is the index of its name.
LAYER_NAMES: Tuple[str, ...] = (
    "NO LAYER PRESENT", "DRY SOIL", "WET SOIL", "WET SOFT ROCK",
    "DRY SOFT ROCK", "HARD ROCK", "NORMAL RADIATION", "HIGH RADIATION",
)  # fmt: skip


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


def problems_from_engine(raw: Iterable[Dict[str, Any]]) -> List[Problem]:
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

    @property
    def layer_names(self) -> Tuple[str, ...]:
        """The table of layer names, code 0 to 7 (the value labels of every
        layer-coded variable)."""
        return LAYER_NAMES

    @property
    def column_labels(self) -> Dict[str, str]:
        """Each column's label: a variable's column its subheading (usually
        the unit) without trailing blanks, a marker column ``""``."""
        labels: Dict[str, str] = {}
        for v in self.variables:
            labels[v.column] = v.subheading.rstrip(" ")
            if v.marker_column is not None:
                labels[v.marker_column] = ""
        return {c: labels[c] for c in self.columns}

    @property
    def value_labels(self) -> Dict[str, Dict[int, str]]:
        """Per layer-coded column: layer code to layer name."""
        table = dict(enumerate(LAYER_NAMES))
        return {v.column: dict(table) for v in self.variables if v.layer_coded}

    def to_dict(self) -> Dict[str, Any]:
        """The metadata as plain dicts, lists, texts and numbers: the fields
        (a problem's ``rows`` as ``[first, last + 1]`` or None), and
        ``column_labels``, ``value_labels`` and ``layer_names``."""
        out = asdict(self)
        for problem in out["problems"]:
            rows = problem["rows"]
            problem["rows"] = None if rows is None else [rows.start, rows.stop]
        out["column_labels"] = self.column_labels
        out["value_labels"] = self.value_labels
        out["layer_names"] = list(LAYER_NAMES)
        return out


def _unique(name: str, used: "set[str]") -> str:
    """name, or name with the first free suffix _2, _3, ... when it is taken."""
    candidate = name
    k = 2
    while candidate in used:
        candidate = f"{name}_{k}"
        k += 1
    used.add(candidate)
    return candidate


def metadata_from_engine(raw: Dict[str, Any], rows: Optional[int] = None) -> Metadata:
    """Builds Metadata from the engine's dict; rows overrides its row count."""
    used: "set[str]" = set()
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
