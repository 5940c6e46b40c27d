"""vaqdf: VAQ data files (.DF) straight into pandas.

    import vaqdf
    df, meta = vaqdf.read_df("SAMPLE.DF")
    print(df)

``read_df`` reads a file whole, ``read_metadata`` its metadata alone,
``read_in_chunks`` a large file chunk by chunk in constant memory,
``read_many`` many files in parallel processes, and ``translate`` writes the
DIF, CSV or XLSX file of the batch tool ``dftodif``. A file that cannot be
read raises ``DataFileError`` with the programs' message.
"""

from ._errors import DataFileError
from ._metadata import Metadata, Variable
from ._read import read_df, read_in_chunks, read_many, read_metadata
from ._translate import translate

__all__ = [
    "DataFileError",
    "Metadata",
    "Variable",
    "read_df",
    "read_in_chunks",
    "read_many",
    "read_metadata",
    "translate",
]
