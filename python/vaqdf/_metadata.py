"""What a data file holds, apart from its values."""

from __future__ import annotations

from dataclasses import asdict, dataclass, field
from typing import Any, Dict, List, Optional, Tuple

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
        """The metadata as plain dicts, lists, texts and numbers: the
        fields, and ``column_labels``, ``value_labels`` and ``layer_names``."""
        out = asdict(self)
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
    )
