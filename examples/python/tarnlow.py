"""Python bindings for libtarnlow through ctypes: the BDeu score of
categorical data held in NumPy arrays.

    import numpy as np, tarnlow
    data = np.array([[0, 0], [0, 1], [1, 1], [1, 1]])
    tarnlow.find_log_marg_lik(data, [2, 2], alpha=1.0)   # -3.3603753871419002

Data are 2-D integer arrays, one row per observation and one column per
variable, holding 0-based level codes; any integer dtype and either memory
order is accepted and converted once to the library's layout (contiguous,
observation-major int32). The last column is the child, the columns before
it its parents; `score_family` picks them out of a wider array.

The library is found, in this order: the path given to `Library`, the
environment variable TARNLOW_LIBRARY, the system's search for "tarnlow"
(ctypes.util.find_library), and plain "libtarnlow.so" ("tarnlow.dll" on
Windows).

Input that the library rejects (it stores a NaN) raises ValueError naming
the input at fault.
"""

import ctypes
import ctypes.util
import math
import os
import sys

import numpy as np

__all__ = ["Library", "find_log_marg_lik", "score_family", "tabulate", "collapse"]

_INT32_MAX = 2**31 - 1
_INT32_MIN = -(2**31)
_i32p = ctypes.POINTER(ctypes.c_int32)
_f64p = ctypes.POINTER(ctypes.c_double)


def _library_path(path):
    if path is not None:
        return os.fspath(path)
    if os.environ.get("TARNLOW_LIBRARY"):
        return os.environ["TARNLOW_LIBRARY"]
    plain = "tarnlow.dll" if sys.platform == "win32" else "libtarnlow.so"
    return ctypes.util.find_library("tarnlow") or plain


def _int32(values, name, ndim):
    """`values` as a C-contiguous int32 array, converted at most once."""
    array = np.asarray(values)
    # An empty list comes as float64: nothing to convert wrongly.
    if array.size and (array.dtype == np.bool_ or not np.issubdtype(array.dtype, np.integer)):
        raise TypeError(f"{name} must hold integers, not {array.dtype}")
    if array.ndim != ndim:
        raise ValueError(f"{name} must be {ndim}-D, got shape {array.shape}")
    # Range first: a cast would wrap values that do not fit.
    if array.size and array.dtype.itemsize >= 4 and array.dtype != np.int32:
        low, high = array.min(), array.max()
        if low < _INT32_MIN or high > _INT32_MAX:
            bad = low if low < _INT32_MIN else high
            raise ValueError(f"{name} holds {bad}, outside the 32-bit signed range")
    return np.ascontiguousarray(array, dtype=np.int32)


def _observations(data, num_levels):
    codes = _int32(data, "data", 2)
    num_obs, num_vars = codes.shape
    if num_vars < 1:
        raise ValueError("data must have at least one column (variable)")
    levels = _int32(num_levels, "num_levels", 1)
    if levels.shape[0] != num_vars:
        raise ValueError(
            f"num_levels has {levels.shape[0]} entries, data has {num_vars} columns"
        )
    if num_obs * num_vars > _INT32_MAX:
        raise ValueError(f"data has {num_obs} x {num_vars} codes, above 2^31 - 1")
    return codes, levels


def _fault(codes, levels, alpha, columns):
    """The first input that breaks the library's contract, described; None
    when there is none."""
    if alpha is not None and not (math.isfinite(alpha) and alpha > 0):
        return f"alpha must be finite and positive, got {alpha!r}"
    for v, count in enumerate(levels.tolist()):
        if count < 1:
            return f"num_levels for {columns[v]} is {count}, below 1"
    product = math.prod(levels.tolist())
    if product > _INT32_MAX:
        return f"the level counts multiply to {product} cells, above 2^31 - 1"
    for v, count in enumerate(levels.tolist()):
        column = codes[:, v]
        outside = np.flatnonzero((column < 0) | (column >= count))
        if outside.size:
            row = int(outside[0])
            return (
                f"data {columns[v]} holds code {int(column[row])} in row {row},"
                f" outside 0 ... {count - 1} (codes are 0-based)"
            )
    if alpha is not None and alpha / product == 0.0:
        return f"alpha {alpha!r} is too small: alpha / {product} cells underflows to 0"
    return None


def _columns(num_vars, names):
    return names if names is not None else [f"column {v}" for v in range(num_vars)]


class Library:
    """One loaded copy of libtarnlow."""

    def __init__(self, path=None):
        self.path = _library_path(path)
        dll = ctypes.CDLL(self.path)
        self._find_log_marg_lik = dll.findLogMargLik
        self._find_log_marg_lik.argtypes = [_i32p, _i32p, _i32p, _i32p, _f64p, _f64p]
        self._find_log_marg_lik.restype = None
        self._tabulate = dll.tabulate
        self._tabulate.argtypes = [_i32p, ctypes.c_int32, ctypes.c_int32, _i32p, _i32p]
        self._tabulate.restype = None
        self._collapse = dll.collapse
        self._collapse.argtypes = [_i32p, ctypes.c_int32, _i32p, ctypes.c_int32]
        self._collapse.restype = None

    def find_log_marg_lik(self, data, num_levels, alpha=1.0, _names=None):
        """The log marginal likelihood (BDeu score) of the last column of
        `data` given the columns before it, as a float."""
        codes, levels = _observations(data, num_levels)
        alpha = float(alpha)
        num_obs = ctypes.c_int32(codes.shape[0])
        num_vars = ctypes.c_int32(codes.shape[1])
        prior = ctypes.c_double(alpha)
        score = ctypes.c_double(0.0)
        self._find_log_marg_lik(
            codes.ctypes.data_as(_i32p),
            ctypes.byref(num_obs),
            ctypes.byref(num_vars),
            levels.ctypes.data_as(_i32p),
            ctypes.byref(prior),
            ctypes.byref(score),
        )
        if math.isnan(score.value):
            fault = _fault(codes, levels, alpha, _columns(codes.shape[1], _names))
            if fault is None:
                raise MemoryError("libtarnlow could not allocate its tables")
            raise ValueError(fault)
        return score.value

    def score_family(self, data, child, parents=(), num_levels=None, alpha=1.0):
        """The score of column `child` of `data` given the columns `parents`
        (in that order). `num_levels` gives the level count of every column
        of `data`; without it a column has its largest code + 1 levels."""
        array = np.asarray(data)
        if array.ndim != 2:
            raise ValueError(f"data must be 2-D, got shape {array.shape}")
        columns = [*parents, child]
        family = array[:, columns]
        if num_levels is None:
            if family.shape[0] == 0:
                raise ValueError("num_levels is needed when data has no rows")
            levels = family.max(axis=0).astype(np.int64) + 1
        else:
            levels = np.asarray(num_levels)
            if levels.ndim != 1 or levels.shape[0] != array.shape[1]:
                raise ValueError(
                    f"num_levels must give all {array.shape[1]} columns, got shape {levels.shape}"
                )
            levels = levels[columns]
        return self.find_log_marg_lik(family, levels, alpha, [f"column {c}" for c in columns])

    def tabulate(self, data, num_levels):
        """The joint count table of `data`: an int32 array of shape
        `num_levels`, the last variable varying fastest."""
        codes, levels = _observations(data, num_levels)
        # The library does not bound the first variable's codes: checked here.
        fault = _fault(codes, levels, None, _columns(codes.shape[1], None))
        if fault is not None:
            raise ValueError(fault)
        counts = np.zeros(tuple(levels.tolist()), dtype=np.int32)
        self._tabulate(
            codes.ctypes.data_as(_i32p),
            codes.shape[0],
            codes.shape[1],
            levels.ctypes.data_as(_i32p),
            counts.ctypes.data_as(_i32p),
        )
        if codes.shape[0] and not counts.any():
            raise MemoryError("libtarnlow could not allocate its scratch storage")
        return counts

    def collapse(self, table, block_size=None):
        """`table` summed over blocks of `block_size` adjacent cells (in C
        order); by default over its last axis, keeping the leading shape."""
        array = np.asarray(table)
        keep_shape = block_size is None and array.ndim > 1
        if block_size is None:
            if array.ndim == 0:
                raise ValueError("table must have at least one axis")
            block_size = array.shape[-1]
        cells = _int32(array.reshape(-1), "table", 1)
        block_size = int(block_size)
        if block_size < 1 or block_size > _INT32_MAX:
            raise ValueError(f"block_size must be in 1 ... 2^31 - 1, got {block_size}")
        if cells.size % block_size:
            raise ValueError(f"table has {cells.size} cells, not a multiple of {block_size}")
        if cells.size > _INT32_MAX:
            raise ValueError(f"table has {cells.size} cells, above 2^31 - 1")
        marginal = np.zeros(cells.size // block_size, dtype=np.int32)
        self._collapse(
            cells.ctypes.data_as(_i32p),
            cells.size,
            marginal.ctypes.data_as(_i32p),
            block_size,
        )
        # All or nothing: when a block sum would leave the 32-bit range the
        # library adds no block, and only an all-zero result can hide that.
        if not marginal.any():
            sums = cells.astype(np.int64).reshape(-1, block_size).sum(axis=1)
            if sums.any():
                raise ValueError("a block of table sums outside the 32-bit signed range")
        return marginal.reshape(array.shape[:-1]) if keep_shape else marginal


_default = None


def _library():
    global _default
    if _default is None:
        _default = Library()
    return _default


def find_log_marg_lik(data, num_levels, alpha=1.0):
    """Library.find_log_marg_lik on the default library."""
    return _library().find_log_marg_lik(data, num_levels, alpha)


def score_family(data, child, parents=(), num_levels=None, alpha=1.0):
    """Library.score_family on the default library."""
    return _library().score_family(data, child, parents, num_levels, alpha)


def tabulate(data, num_levels):
    """Library.tabulate on the default library."""
    return _library().tabulate(data, num_levels)


def collapse(table, block_size=None):
    """Library.collapse on the default library."""
    return _library().collapse(table, block_size)
