"""Calls mypy --strict must refuse: each line marked below is one error."""

import vaqdf

vaqdf.translate("A.DF", "A.out", format="json")  # error: format
vaqdf.read_df("A.DF", output_format="polars")  # error: output_format
vaqdf.read_df("A.DF", dtype="int8")  # error: dtype
vaqdf.read_df("A.DF", layers="numbers")  # error: layers
rows: str = vaqdf.read_metadata("A.DF").rows  # error: rows is an int
