"""Input checks shared by the functions and Dataset, and the diagnosis of a
NaN or infinite score: the library answers broken input with NaN, and these
name what was at fault."""

from __future__ import annotations

import math
import numbers
from typing import Optional, Sequence, Tuple

import numpy as np

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)
# Each of the four sums of the score stays below this in magnitude when
# none of them can overflow: their combination then stays finite.
_TERM_LIMIT = 2.0**1021


def checked_alpha(alpha: object) -> float:
    """`alpha` as a float: TypeError unless it is a real number (a bool or
    an array is not), ValueError when it is not finite and positive."""
    if isinstance(alpha, (bool, np.bool_)) or not isinstance(alpha, numbers.Real):
        raise TypeError(f"alpha must be a real number, got {alpha!r}")
    value = float(alpha)
    if not 0.0 < value < math.inf:
        raise ValueError(f"alpha must be finite and positive, got {alpha!r}")
    return value


def alpha_fault(alpha: float, levels: Sequence[int], num_obs: int) -> Optional[str]:
    """Why `alpha` makes the score of a family with these level counts
    overflow or underflow, or None when it does not."""
    cells = math.prod(levels)
    blocks = cells // levels[-1]
    per_cell, per_block = alpha / cells, alpha / blocks
    if per_cell == 0.0:
        return f"alpha {alpha!r} is too small: alpha / {cells} cells underflows to 0"
    terms: Tuple[float, ...]
    try:
        terms = (
            math.lgamma(per_cell) * cells,
            math.lgamma(per_cell + num_obs) * cells,
            math.lgamma(per_block) * blocks,
            math.lgamma(per_block + num_obs) * blocks,
        )
    except OverflowError:
        terms = (math.inf,)
    if not all(abs(term) < _TERM_LIMIT for term in terms):
        return f"alpha {alpha!r} is too large: the score's log-gamma terms overflow"
    return None


def table_fault(levels: Sequence[int], num_obs: int, names: Sequence[str]) -> Optional[str]:
    """Why a family of these level counts and observations breaks the
    library's size limits, or None."""
    for name, count in zip(names, levels):
        if count < 1:
            return f"the level count of {name} is {count}, below 1"
    cells = math.prod(levels)
    if cells > INT32_MAX:
        return f"the level counts multiply to {cells} cells, above 2^31 - 1"
    if num_obs * len(levels) > INT32_MAX:
        return f"{num_obs} observations x {len(levels)} columns is above 2^31 - 1 codes"
    return None


def integer_array(values: object, name: str, ndim: int) -> np.ndarray:
    """`values` as an integer array of `ndim` axes whose entries fit in 32
    bits, not yet converted (so that no value is wrapped)."""
    array = np.asarray(values)
    # An empty list comes as float64: nothing to convert wrongly.
    if array.size and (array.dtype == np.bool_ or not np.issubdtype(array.dtype, np.integer)):
        raise TypeError(f"{name} must hold integers, not {array.dtype}")
    if array.ndim != ndim:
        raise ValueError(f"{name} must be {ndim}-D, got shape {array.shape}")
    if array.size and array.dtype.itemsize >= 4 and array.dtype != np.int32:
        low, high = array.min(), array.max()
        if low < INT32_MIN or high > INT32_MAX:
            bad = low if low < INT32_MIN else high
            raise ValueError(f"{name} holds {bad}, outside the 32-bit signed range")
    return array


def first_outside(column: np.ndarray, count: int) -> Optional[int]:
    """The first row of `column` whose code is outside 0 ... count - 1."""
    outside = np.flatnonzero((column < 0) | (column >= count))
    return int(outside[0]) if outside.size else None


def checked_penalty(k: object, score: str) -> float:
    """AIC's or BIC's penalty per parameter; NaN for the score's default."""
    if k is None:
        return float("nan")
    if score not in ("aic", "bic"):
        raise ValueError(f'k is the penalty of "aic" and "bic", not of {score!r}')
    if (
        isinstance(k, (bool, np.bool_))
        or not isinstance(k, numbers.Real)
        or not 0 <= float(k) < float("inf")
    ):
        raise ValueError(f"k must be a finite number, at least 0, got {k!r}")
    return float(k)
