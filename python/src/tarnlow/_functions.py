"""The library's three functions on NumPy arrays: codes in one array of
observations (rows) by variables (columns), converted once to the library's
contiguous int32 layout, and handed to the exported functions compiled
into the extension module."""

from __future__ import annotations

import math
import operator
from typing import Optional, Sequence, Union

import numpy as np

from . import _native
from ._checks import (
    INT32_MAX,
    alpha_fault,
    checked_alpha,
    first_outside,
    integer_array,
    table_fault,
)

ArrayLike = Union[np.ndarray, Sequence[Sequence[int]]]


def _observations(codes: ArrayLike, num_levels: Sequence[int]) -> tuple[np.ndarray, np.ndarray]:
    array = integer_array(codes, "codes", 2)
    num_obs, num_vars = array.shape
    if num_vars < 1:
        raise ValueError("codes must have at least one column (variable)")
    levels = integer_array(num_levels, "num_levels", 1)
    if levels.shape[0] != num_vars:
        raise ValueError(f"num_levels has {levels.shape[0]} entries, codes has {num_vars} columns")
    if num_obs * num_vars > INT32_MAX:
        raise ValueError(f"codes has {num_obs} x {num_vars} entries, above 2^31 - 1")
    return np.ascontiguousarray(array, dtype=np.int32), np.ascontiguousarray(levels, np.int32)


def _code_fault(codes: np.ndarray, levels: np.ndarray) -> Optional[str]:
    names = [f"column {v}" for v in range(codes.shape[1])]
    fault = table_fault(levels.tolist(), codes.shape[0], names)
    if fault:
        return fault
    for v, count in enumerate(levels.tolist()):
        row = first_outside(codes[:, v], count)
        if row is not None:
            return (
                f"column {v} holds code {int(codes[row, v])} in row {row},"
                f" outside 0 ... {count - 1} (codes are 0-based)"
            )
    return None


def find_log_marg_lik(codes: ArrayLike, num_levels: Sequence[int], alpha: float = 1.0) -> float:
    """The log marginal likelihood (BDeu local score) of the last column of
    `codes` given the columns before it.

    `codes` holds one row per observation and one column per variable, the
    0-based level codes of each; any integer dtype and memory order. The
    score is the library's, bit for bit.

    >>> find_log_marg_lik([[0, 0], [0, 1], [1, 1], [1, 1]], [2, 2])
    -3.3603753871419

    Raises ValueError naming the input at fault (a code outside its levels,
    a level count, alpha), TypeError for codes that are not integers.
    """
    value = checked_alpha(alpha)
    data, levels = _observations(codes, num_levels)
    score = _native.find_log_marg_lik(data, data.shape[0], data.shape[1], levels, value)
    if not -math.inf < score < math.inf:
        fault = _code_fault(data, levels) or alpha_fault(value, levels.tolist(), data.shape[0])
        if fault is None:
            raise MemoryError("libtarnlow could not allocate its tables")
        raise ValueError(fault)
    return score


def tabulate(codes: ArrayLike, num_levels: Sequence[int]) -> np.ndarray:
    """The joint count table of `codes`: an int32 array of shape
    `num_levels`, the last variable varying fastest.

    >>> tabulate([[0, 0], [0, 1], [1, 1], [1, 1]], [2, 2]).tolist()
    [[1, 1], [0, 2]]
    """
    data, levels = _observations(codes, num_levels)
    # The library does not bound the first variable's codes: checked here.
    fault = _code_fault(data, levels)
    if fault is not None:
        raise ValueError(fault)
    counts = np.zeros(tuple(levels.tolist()), dtype=np.int32)
    _native.tabulate(data, data.shape[0], data.shape[1], levels, counts.reshape(-1))
    if data.shape[0] and not counts.any():
        raise MemoryError("libtarnlow could not allocate its scratch storage")
    return counts


def collapse(table: ArrayLike, block_size: Optional[int] = None) -> np.ndarray:
    """`table` summed over blocks of `block_size` adjacent cells (in C
    order); by default over its last axis, keeping the leading shape.
    `block_size` is an integer (TypeError otherwise, a bool included).

    >>> collapse([[1, 1], [0, 2]]).tolist()
    [2, 2]
    >>> collapse([1, 1, 0, 2], 2).tolist()
    [2, 2]
    """
    array = np.asarray(table)
    keep_shape = block_size is None and array.ndim > 1
    if block_size is None:
        if array.ndim == 0:
            raise ValueError("table must have at least one axis")
        block_size = array.shape[-1]
    cells = np.ascontiguousarray(integer_array(array.reshape(-1), "table", 1), dtype=np.int32)
    if isinstance(block_size, (bool, np.bool_)):
        raise TypeError(f"block_size must be an integer, got {block_size!r}")
    try:
        block_size = operator.index(block_size)
    except TypeError:
        raise TypeError(f"block_size must be an integer, got {block_size!r}") from None
    if block_size < 1 or block_size > INT32_MAX:
        raise ValueError(f"block_size must be in 1 ... 2^31 - 1, got {block_size}")
    if cells.size % block_size:
        raise ValueError(f"table has {cells.size} cells, not a multiple of {block_size}")
    if cells.size > INT32_MAX:
        raise ValueError(f"table has {cells.size} cells, above 2^31 - 1")
    marginal = np.zeros(cells.size // block_size, dtype=np.int32)
    _native.collapse(cells, cells.size, marginal, block_size)
    # All or nothing: when a block sum would leave the 32-bit range the
    # library adds no block, and only an all-zero result can hide that.
    if not marginal.any():
        sums = cells.astype(np.int64).reshape(-1, block_size).sum(axis=1)
        if sums.any():
            raise ValueError("a block of table sums outside the 32-bit signed range")
    return marginal.reshape(array.shape[:-1]) if keep_shape else marginal
