"""vaqdf: VAQ data files (.DF) straight into pandas.

    import vaqdf
    df, meta = vaqdf.read_df("SAMPLE.DF")
    print(df)

``read_df`` reads a file whole, ``read_metadata`` its metadata alone,
``read_in_chunks`` a large file chunk by chunk in constant memory,
``read_many`` many files in parallel processes, and ``translate`` writes the
DIF, CSV or XLSX file of the batch tool ``dftodif``. A file that cannot be
read raises ``DataFileError`` with the programs' message, one that cannot
be opened the ``OSError`` of its reason.
"""

from . import _vaqdf
from ._errors import DataFileError
from ._metadata import LAYER_NAMES, Metadata, Variable
from ._read import LayerCodeWarning, read_df, read_in_chunks, read_many, read_metadata
from ._translate import translate

#: The version of the package (and of the programs it comes with).
__version__: str = _vaqdf.__version__

__all__ = [
    "LAYER_NAMES",
    "DataFileError",
    "LayerCodeWarning",
    "Metadata",
    "Variable",
    "__version__",
    "read_df",
    "read_in_chunks",
    "read_many",
    "read_metadata",
    "translate",
]
