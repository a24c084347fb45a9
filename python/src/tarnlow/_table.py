"""A data set's code columns as the extension module reads them: one 1-D
array of int8, int16 or int32 codes per variable (0-based, read in place),
its level count, and whether families may use it. Pickles as its arrays, so
that a copy sent to another process builds its own native table."""

from __future__ import annotations

import os
from typing import Dict, Hashable, List, Optional, Protocol, Sequence, Tuple

import numpy as np

from . import _native
from ._blocks import Block

# Fault codes of the column entry, as Table.score_positions and
# Table.check_many return them.
NONE, ARGUMENT, LEVELS, TABLE_SIZE, ALPHA, MISSING, OUT_OF_RANGE, MEMORY = range(8)

_CODE_TYPES: Tuple[np.dtype, ...] = (np.dtype(np.int8), np.dtype(np.int16), np.dtype(np.int32))


def narrowest(levels: int) -> np.dtype:
    """The smallest signed code type that holds codes 0 ... levels - 1 and -1."""
    if levels <= 2**7:
        return _CODE_TYPES[0]
    return _CODE_TYPES[1] if levels <= 2**15 else _CODE_TYPES[2]


def code_column(values: np.ndarray, levels: int) -> np.ndarray:
    """`values`, whose codes fit the range already checked, as a column the
    native table reads: itself when it is a contiguous aligned array of a
    code type, else a copy in the narrowest type."""
    if values.dtype in _CODE_TYPES and values.flags.c_contiguous and values.flags.aligned:
        return values
    return np.ascontiguousarray(values, dtype=narrowest(levels))


class CodeTable:
    def __init__(
        self,
        columns: Sequence[np.ndarray],
        levels: Sequence[int],
        usable: Sequence[bool],
        index: Optional[Dict[Hashable, int]],
    ) -> None:
        self.columns: List[np.ndarray] = list(columns)
        self.levels = tuple(int(c) for c in levels)
        self.usable = tuple(bool(u) for u in usable)
        self.index = index
        self.native = _native.Table(self.columns, self.levels, self.usable, index)

    def __reduce__(self) -> tuple:
        return (CodeTable, (self.columns, self.levels, self.usable, self.index))

    def score_block(self, block: Block, alpha: float, threads: int = 1) -> np.ndarray:
        """The scores of the families of `block`, NaN for an empty family."""
        scores = np.empty(block.count, dtype=np.float64)
        self.native.score_many(block.rows, block.offsets, alpha, threads, scores)
        return scores


class CodedData(Protocol):
    """What the engines read of a Dataset: its names, level counts, rows,
    unusable columns (position -> why) and code table. Typed by this
    protocol, the engines' modules need not import `_dataset`, which
    imports them."""

    _table: CodeTable
    _unusable: Dict[int, str]

    @property
    def columns(self) -> Tuple[Hashable, ...]: ...

    @property
    def levels(self) -> Tuple[int, ...]: ...

    @property
    def num_obs(self) -> int: ...


def score_block(
    table: CodeTable, rows: np.ndarray, offsets: np.ndarray, alpha: float
) -> np.ndarray:
    """Scores of families given as the arrays of a block, on one thread (the
    task a cluster's worker runs)."""
    return table.score_block(Block(rows, offsets), alpha)


def usable_cores() -> int:
    """The number of cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1
