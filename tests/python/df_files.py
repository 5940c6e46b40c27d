"""Small data files (.DF) built byte by byte for the tests, and a reader of
DIF text into a table of cells."""

from __future__ import annotations

import struct
from typing import List, Optional, Sequence, Tuple, Union

RECORD = 64
EOD = b"EOD "


def mbf(value: float) -> bytes:
    """The 4-byte old-style binary real of value (a single)."""
    if value == 0:
        return bytes(4)
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign = bits >> 31
    exponent = (bits >> 23) & 0xFF
    mantissa = bits & 0x7FFFFF
    return bytes(
        [mantissa & 0xFF, (mantissa >> 8) & 0xFF, (sign << 7) | (mantissa >> 16), exponent + 2]
    )


def mbf_value(four: bytes) -> float:
    """The exact value of 4 stored bytes (exponent byte 0: zero)."""
    if four[3] == 0:
        return 0.0
    mantissa = four[0] | four[1] << 8 | (four[2] & 0x7F) << 16
    value = (1 + mantissa / 2**23) * 2.0 ** (four[3] - 129)
    return -value if four[2] & 0x80 else value


def text12(text: str) -> bytes:
    data = text.encode("cp437")
    assert len(data) <= 12
    return data.ljust(12, b" ")


# A slot: (code, value); code 1 to 9 (code 0 would shorten the codes number);
# the value a number, or its four stored bytes.
Slot = Tuple[int, Union[float, bytes]]


def build_df(
    variables: Sequence[Tuple[int, str, str, float]],
    rows: Sequence[Sequence[Slot]],
    format_version: float = 2,
    end_marker: bool = True,
) -> bytes:
    """A data file: variables as (variable number, name, subheading, layer flag),
    in record order; rows of one slot per variable."""
    first_data = 2 * len(variables) + 2
    header = b"$DF\0" + mbf(format_version) + mbf(len(variables)) + mbf(first_data)
    records = [header.ljust(RECORD, b"\0"), bytes(RECORD)]
    for number, name, subheading, layer_flag in variables:
        record = b"\0\0\0" + mbf(number) + text12(name) + text12(subheading) + mbf(layer_flag)
        records += [record.ljust(RECORD, b"\0"), bytes(RECORD)]
    records = records[: first_data - 1]
    slots: List[Optional[Slot]] = [slot for row in rows for slot in row]
    if end_marker:
        slots.append(None)
    while len(slots) % 14:
        slots.append((1, 0.0))
    for start in range(0, len(slots), 14):
        chunk = slots[start : start + 14]
        codes = [1 if s is None else s[0] for s in chunk]
        a = int("".join(str(c) for c in codes[:7]))
        b = int("".join(str(c) for c in codes[7:]))
        body = b"".join(
            EOD if s is None else s[1] if isinstance(s[1], bytes) else mbf(s[1]) for s in chunk
        )
        records.append(mbf(a) + mbf(b) + body)
    return b"".join(records)


def read_dif(data: bytes):
    """The tuples of a DIF file: a list of rows, each a list of cells
    ("number", float) / ("quoted", str) / ("plain", str). The first three
    rows are the headings."""
    text = data.split(b"\x1a", 1)[0].decode("cp437")
    lines = text.split("\r\n")
    assert lines[:9] == ["TABLE", "0,1", '""', "TUPLES", lines[4], '""', "DATA", "0,0", '""']
    width = int(float(lines[4][2:]))
    rows: list = []
    i = 9
    while True:
        assert lines[i] == "-1,0", (i, lines[i])
        if lines[i + 1] == "EOD":
            break
        assert lines[i + 1] == "BOT"
        i += 2
        row = []
        while lines[i] != "-1,0":
            kind, item = lines[i], lines[i + 1]
            if kind == "1,0":
                if item.startswith('"'):
                    assert item.endswith('"')
                    row.append(("quoted", item[1:-1]))
                else:
                    row.append(("plain", item))
            else:
                assert kind.startswith("0,") and item == "V", (kind, item)
                row.append(("number", float(kind[2:])))
            i += 2
        rows.append(row)
    assert rows[-1] == [], "the last tuple is empty"
    rows.pop()
    assert all(len(r) == width for r in rows)
    return rows
