"""tarnlow: the BDeu score of categorical data, computed by libtarnlow.

    >>> import numpy as np, tarnlow
    >>> data = tarnlow.Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
    >>> data.score(1, parents=[0])
    -3.3603753871419

`Dataset` codes a pandas DataFrame or a NumPy array of codes once and scores
families of its columns, one by one, on threads or on a Dask cluster.
`find_log_marg_lik`, `tabulate` and `collapse` are the library's three
functions on observation-major arrays of codes. `tarnlow.pgmpy.BDeu` is a
structure score for pgmpy's searches. `Dataset.parent_sets` builds the
parent-set cache of exact structure learners, which `write_jkl` and
`read_jkl` keep in their jkl files; `optimal_network` (and
`Dataset.optimal_network`) finds the optimal network of such a cache.

The package's extension module is built from the library's own sources with
its flags: scores are the library's, bit for bit. The shared library built
from the same sources ships beside it (`library_path()`).
"""

from __future__ import annotations

from typing import Any, List

from ._dataset import Dataset
from ._exact import optimal_network
from ._functions import collapse, find_log_marg_lik, tabulate
from ._jkl import read_jkl, write_jkl
from ._library import library_path

try:
    from ._version import __version__  # type: ignore[import]
except ImportError:  # a source checkout, not a built package
    __version__ = "0+unknown"

__all__ = [
    "Dataset", "collapse", "find_log_marg_lik", "library_path", "optimal_network", "read_jkl",
    "tabulate", "write_jkl", "__version__",
]


def __dir__() -> List[str]:
    # The package's names only: not its private modules or its imports.
    return sorted([*__all__, "pgmpy"])


def __getattr__(name: str) -> Any:
    # tarnlow.pgmpy needs pgmpy; it is imported on first use only.
    if name == "pgmpy":
        import importlib

        return importlib.import_module(".pgmpy", __name__)
    raise AttributeError(f"module 'tarnlow' has no attribute {name!r}")
