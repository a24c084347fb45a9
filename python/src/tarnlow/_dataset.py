"""Dataset: a data set coded once, and the scores of its families.

Layout: one contiguous int32 row per variable, holding the variable's n
codes followed by its level count. Gathering a family copies its k rows
into the columns of an (n + 1) x k observation-major buffer; its first n
rows are the family's codes in the library's layout and its last row is the
family's level vector, so one copy per variable prepares the whole call.
Each thread gathers into a buffer of its own, kept between calls. The
package's compiled routine gathers and scores in one foreign call, without
the interpreter's lock; without it (a source checkout) NumPy gathers.
"""

from __future__ import annotations

import ctypes
import math
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Hashable, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _native
from ._checks import alpha_fault, checked_alpha, table_fault
from ._coding import code

Column = Union[Hashable, int]
Family = Tuple[Column, Sequence[Column]]

_call = _native.find_log_marg_lik
_gather_score = _native.gather_score
_gather_score_many = _native.gather_score_many
_SCORE = _native.FIND_LOG_MARG_LIK_ADDRESS


class _ThreadState:
    """One thread's scratch for scoring one data set: the gather buffer,
    the family's row numbers, the alpha and score slots, and the block of
    addresses that the compiled gather routine reads."""

    def __init__(self, data: "Dataset") -> None:
        self.slots = (ctypes.c_double * 2)()  # alpha, score
        self.slots_address = ctypes.addressof(self.slots)
        self.call = _native.GatherCall()
        self.call.score = _SCORE
        self.call.rows = data._rows.ctypes.data
        self.call.stride = data._num_obs + 1
        self.call.num_obs = data._num_obs
        self.call.alpha = self.slots_address
        self.call.log_marg_lik = self.slots_address + 8
        self.call_address = ctypes.addressof(self.call)
        self.capacity = 0

    def reserve(self, num_obs: int, width: int) -> None:
        if width <= self.capacity:
            return
        self.buffer = np.empty((num_obs + 1) * width, dtype=np.int32)
        self.buffer_address = self.buffer.ctypes.data
        self.family = (ctypes.c_int32 * width)()
        self.call.buffer = self.buffer_address
        self.call.family = ctypes.addressof(self.family)
        self.capacity = width


class Dataset:
    """Categorical data, coded once for scoring families of its columns.

    `data` is a pandas DataFrame or a 2-D integer NumPy array.

    - DataFrame: a categorical column keeps its declared categories, in
      order, unobserved ones included. Any other column (strings, integers,
      booleans, integral floats) is coded by its sorted distinct values,
      strings in code-point order, like ``tarnlow-score``. `levels` may map
      column names to their categories, in order, in place of either.
      Missing values (NaN, None) are allowed in columns that no scored
      family uses.
    - NumPy array: one row per observation, one column per variable, 0-based
      codes; `levels` gives each column's level count (default: the
      column's largest code + 1). Columns are named by position.

    >>> import numpy as np
    >>> d = Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
    >>> d.columns, d.levels, d.num_obs
    ((0, 1), (2, 2), 4)
    >>> d.score(1, [0])
    -3.3603753871419

    >>> import pandas as pd
    >>> frame = pd.DataFrame({"rain": ["no", "no", "yes", "yes"],
    ...                       "wet": ["no", "yes", "yes", "yes"]})
    >>> Dataset(frame).score("wet", ["rain"])
    -3.3603753871419
    """

    def __init__(self, data: Any, levels: Any = None) -> None:
        coded = code(data, levels)
        num_obs = int(coded.columns[0].shape[0]) if coded.columns else 0
        if not coded.columns:
            raise ValueError("data has no columns")
        if num_obs > 2**31 - 1:
            raise ValueError(f"data has {num_obs} rows, above 2^31 - 1")
        self._names: Tuple[Hashable, ...] = tuple(coded.names)
        self._levels: Tuple[int, ...] = tuple(coded.levels)
        self._categories = None if coded.categories is None else tuple(coded.categories)
        self._unusable = dict(coded.unusable)
        self._num_obs = num_obs
        rows = np.empty((len(coded.columns), num_obs + 1), dtype=np.int32)
        for v, column in enumerate(coded.columns):
            rows[v, :num_obs] = column
        rows[:, num_obs] = np.minimum(self._levels, 2**31 - 1)
        self._rows = rows
        self._prepare()

    def _prepare(self) -> None:
        self._index = {name: v for v, name in enumerate(self._names)}
        self._row_views = list(self._rows)
        # The addresses that every call passes: numObs, and numVars = k
        # found at k in a table of counts.
        self._sizes = np.arange(len(self._names) + 2, dtype=np.int32)
        self._sizes[-1] = self._num_obs
        self._num_obs_address = self._sizes.ctypes.data + 4 * (len(self._names) + 1)
        self._counts_address = self._sizes.ctypes.data
        self._local = threading.local()

    def __getstate__(self) -> dict:
        return {
            "names": self._names,
            "levels": self._levels,
            "categories": self._categories,
            "unusable": self._unusable,
            "num_obs": self._num_obs,
            "rows": self._rows,
        }

    def __setstate__(self, state: dict) -> None:
        self._names = state["names"]
        self._levels = state["levels"]
        self._categories = state["categories"]
        self._unusable = state["unusable"]
        self._num_obs = state["num_obs"]
        # Received buffers need not be aligned or writable: the compiled
        # gather reads int32 entries, so keep an aligned contiguous copy.
        self._rows = np.require(state["rows"], np.int32, ["C", "A"])
        self._prepare()

    @property
    def columns(self) -> Tuple[Hashable, ...]:
        """The column names (positions for a NumPy array)."""
        return self._names

    @property
    def levels(self) -> Tuple[int, ...]:
        """The level count of each column."""
        return self._levels

    @property
    def categories(self) -> Optional[Tuple[List[Any], ...]]:
        """The categories of each column, code 0 first (None for codes)."""
        return self._categories

    @property
    def num_obs(self) -> int:
        """The number of observations (rows)."""
        return self._num_obs

    def __repr__(self) -> str:
        return f"<tarnlow.Dataset: {self._num_obs} observations of {len(self._names)} columns>"

    # Families ------------------------------------------------------------

    def _position(self, column: Column) -> int:
        try:
            found = self._index.get(column)
        except TypeError:
            raise TypeError(f"a column is named by a name or a position, not {column!r}") from None
        if found is not None:
            return found
        if isinstance(column, (int, np.integer)) and not isinstance(column, bool):
            if 0 <= column < len(self._names):
                return int(column)
        raise KeyError(f"no column {column!r} in this data set")

    def _family(self, child: Column, parents: Any) -> List[int]:
        if isinstance(parents, (str, bytes)):
            parents = (parents,)
        try:
            family = list(map(self._index.__getitem__, parents))
            family.append(self._index[child])
        except (KeyError, TypeError):
            family = [self._position(p) for p in parents]
            family.append(self._position(child))
        if len(set(family)) != len(family):
            self._refuse_repeats(family)
        if self._unusable:
            for p in family:
                if p in self._unusable:
                    raise ValueError(self._unusable[p])
        return family

    def _refuse_repeats(self, family: List[int]) -> None:
        child = family[-1]
        if child in family[:-1]:
            raise ValueError(f"the child {self._names[child]!r} is among its parents")
        twice = next(p for i, p in enumerate(family) if p in family[:i])
        raise ValueError(f"parent {self._names[twice]!r} is named twice")

    # Scoring -------------------------------------------------------------

    def _state(self, width: int) -> "_ThreadState":
        """This thread's scratch, large enough for families of `width`."""
        try:
            state = self._local.state
        except AttributeError:
            state = self._local.state = _ThreadState(self)
        state.reserve(self._num_obs, width)
        return state

    def _score(self, family: List[int], alpha: float) -> float:
        width = len(family)
        try:
            state = self._local.state
            if width > state.capacity:
                raise AttributeError
        except AttributeError:
            state = self._state(width)
        slots = state.slots
        slots[0] = alpha
        if _gather_score is not None:
            state.family[:width] = family
            _gather_score(state.call_address, width)
        else:
            self._gather_with_numpy(state, family)
            codes = state.buffer_address
            _call(codes, self._num_obs_address, self._counts_address + 4 * width,
                  codes + 4 * self._num_obs * width, state.slots_address,
                  state.slots_address + 8)
        value = slots[1]
        if value - value != 0.0:  # NaN or infinite
            self._refuse(family, alpha)
        return value

    def _gather_with_numpy(self, state: "_ThreadState", family: List[int]) -> None:
        # Holds the interpreter's lock: threads gather one at a time.
        width = len(family)
        matrix = state.buffer[: (self._num_obs + 1) * width].reshape(self._num_obs + 1, width)
        for target, v in zip(matrix.T, family):
            target[...] = self._row_views[v]

    def _refuse(self, family: List[int], alpha: float) -> None:
        levels = [self._levels[v] for v in family]
        names = [repr(self._names[v]) for v in family]
        fault = table_fault(levels, self._num_obs, names) or alpha_fault(alpha, levels, self._num_obs)
        if fault is None:
            raise MemoryError("libtarnlow could not allocate its tables")
        raise ValueError(fault)

    def score(self, child: Column, parents: Sequence[Column] = (), alpha: float = 1.0) -> float:
        """The BDeu score of `child` given `parents` (names or positions;
        one name alone stands for itself) with equivalent sample size
        `alpha`: the library's value, bit for bit.

        Raises KeyError for an unknown column, ValueError for a child among
        its parents, a repeated parent, a column with missing values, or an
        alpha that is not finite and positive or that makes the score
        overflow.
        """
        if alpha.__class__ is not float or not 0.0 < alpha < math.inf:
            alpha = checked_alpha(alpha)
        return self._score(self._family(child, parents), alpha)

    def score_many(
        self,
        families: Iterable[Family],
        alpha: float = 1.0,
        threads: Optional[int] = None,
        client: Any = None,
    ) -> np.ndarray:
        """The scores of `families`, pairs ``(child, parents)``, in their
        order, each the same bits as `score` gives.

        Without `client` the families are scored on `threads` threads
        (default: the cores this process may run on). With a
        ``dask.distributed.Client`` the codes are scattered once to its
        workers and the families are scored there in batches.
        Every family is checked before any is scored.

        >>> import numpy as np
        >>> d = Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
        >>> d.score_many([(1, [0]), (0, [])], threads=2).tolist()
        [-3.3603753871419, -3.7534179752515078]
        """
        value = checked_alpha(alpha)
        resolved = [self._family(child, parents) for child, parents in families]
        if client is not None:
            from ._distributed import score_on_cluster

            return score_on_cluster(client, self, resolved, value)
        if threads is None:
            threads = usable_cores()
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
            raise ValueError(f"threads must be a positive integer, got {threads!r}")
        threads = min(int(threads), len(resolved))
        block = _Block.of(resolved)
        if threads <= 1:
            return self._score_block(block, value)
        scores = np.empty(len(resolved), dtype=np.float64)

        def run(bounds: Tuple[int, int]) -> None:
            self._score_block(block, value, *bounds, scores)

        # A few chunks per thread even out families of unequal cost.
        edges = np.linspace(0, len(resolved), min(len(resolved), 4 * threads) + 1).astype(int)
        with ThreadPoolExecutor(max_workers=threads) as pool:
            for _ in pool.map(run, zip(edges[:-1].tolist(), edges[1:].tolist())):
                pass
        return scores

    def _score_block(
        self,
        block: "_Block",
        alpha: float,
        start: int = 0,
        stop: Optional[int] = None,
        scores: Optional[np.ndarray] = None,
    ) -> np.ndarray:
        """Scores families start ... stop - 1 of `block` into `scores`, in
        one foreign call when the compiled routine is there."""
        stop = block.count if stop is None else stop
        if scores is None:
            scores = np.empty(block.count, dtype=np.float64)
        if stop <= start:
            return scores
        if _gather_score_many is None:
            for i in range(start, stop):
                scores[i] = self._score(block.family(i), alpha)
            return scores
        state = self._state(block.width)
        state.slots[0] = alpha
        _gather_score_many(state.call_address, block.rows.ctypes.data,
                           block.offsets.ctypes.data + 8 * start, stop - start,
                           scores.ctypes.data + 8 * start)
        done = scores[start:stop]
        if not np.isfinite(done).all():
            first = start + int(np.flatnonzero(~np.isfinite(done))[0])
            self._refuse(block.family(first), alpha)
        return scores


class _Block:
    """Families resolved to row numbers, laid out for one foreign call: all
    their rows in one int32 array, and where each family starts."""

    def __init__(self, rows: np.ndarray, offsets: np.ndarray) -> None:
        self.rows = np.ascontiguousarray(rows, dtype=np.int32)
        self.offsets = np.ascontiguousarray(offsets, dtype=np.int64)
        self.count = len(self.offsets) - 1
        widths = np.diff(self.offsets)
        self.width = int(widths.max()) if self.count else 0

    @classmethod
    def of(cls, families: List[List[int]]) -> "_Block":
        widths = np.fromiter(map(len, families), dtype=np.int64, count=len(families))
        offsets = np.zeros(len(families) + 1, dtype=np.int64)
        np.cumsum(widths, out=offsets[1:])
        rows = np.fromiter(
            (v for family in families for v in family), dtype=np.int32, count=int(offsets[-1])
        )
        return cls(rows, offsets)

    def part(self, start: int, stop: int) -> "_Block":
        """Families start ... stop - 1, as a block of their own."""
        offsets = self.offsets[start : stop + 1]
        return _Block(self.rows[offsets[0] : offsets[-1]], offsets - offsets[0])

    def family(self, i: int) -> List[int]:
        return self.rows[self.offsets[i] : self.offsets[i + 1]].tolist()


def usable_cores() -> int:
    """The number of cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1


def score_block(data: Dataset, rows: np.ndarray, offsets: np.ndarray, alpha: float) -> np.ndarray:
    """Scores of families given as the arrays of a block, in one thread."""
    return data._score_block(_Block(rows, offsets), alpha)
