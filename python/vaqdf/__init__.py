"""vaqdf: VAQ data files (.DF) straight into pandas.

    import vaqdf
    df, meta = vaqdf.read_df("SAMPLE.DF")
    print(df)

``read_df`` reads a file whole or some of its columns and rows,
``read_metadata`` its metadata alone, ``read_in_chunks`` a large file chunk
by chunk in constant memory, ``read_many`` many files in parallel, and
``translate`` writes the DIF, CSV or XLSX file of the batch tool
``dftodif``. A file that cannot be read raises ``DataFileError`` with the
programs' message, one that cannot be opened the ``OSError`` of its reason.

Damaged files: ``check`` lists a file's problems without reading its values;
``read_df(path, salvage=True)`` (and ``read_in_chunks``) reads the complete
rows of a damaged file and warns with ``DataLossWarning``.
"""

from . import _vaqdf
from ._errors import DataFileError, DataLossWarning
from ._metadata import LAYER_NAMES, Metadata, Problem, Variable
from ._read import LayerCodeWarning, check, read_df, read_in_chunks, read_many, read_metadata
from ._translate import translate

#: The version of the package (and of the programs it comes with).
__version__: str = _vaqdf.__version__

__all__ = [
    "LAYER_NAMES",
    "DataFileError",
    "DataLossWarning",
    "LayerCodeWarning",
    "Metadata",
    "Problem",
    "Variable",
    "__version__",
    "check",
    "read_df",
    "read_in_chunks",
    "read_many",
    "read_metadata",
    "translate",
]
