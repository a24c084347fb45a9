"""Dataset: a data set coded once, and the scores of its families.

The codes stay as one column per variable, read in place by the extension
module (pandas' categorical codes, contiguous NumPy columns) or copied once
into the narrowest code type. A family is scored straight from its columns:
no gather, no copy. Names and positions are resolved here; the native table
scores, and a fault that it reports is explained here, naming the family.
"""

from __future__ import annotations

import math
from typing import Any, Hashable, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _exact, _jkl, _local_scores, _parent_sets, _search, _table
from ._blocks import Block
from ._checks import alpha_fault, checked_alpha, table_fault
from ._coding import code
from ._suggest import did_you_mean
from ._table import CodeTable, usable_cores

Column = Union[Hashable, int]
Family = Tuple[Column, Sequence[Column]]
_ERRORS = ("raise", "nan")


class Dataset:
    """Categorical data, coded once for scoring families of its columns.

    `data` is a pandas DataFrame or a 2-D integer NumPy array.

    - DataFrame: a categorical column keeps its declared categories, in
      order, unobserved ones included. Any other column (strings, integers,
      booleans, integral floats) is coded by its sorted distinct values,
      strings in code-point order, like ``tarnlow-score``. `levels` may map
      column names to their categories, in order, in place of either.
      Missing values (NaN, None) are allowed in columns that no scored
      family uses. Columns are named by their labels only.
    - NumPy array: one row per observation, one column per variable, 0-based
      codes; `levels` gives each column's level count (default: the
      column's largest code + 1). Columns are named by position only.

    A bool never names a column. Categorical codes and contiguous int8,
    int16 or int32 columns (a Fortran-ordered array) are read in place:
    leave them unchanged while the data set is in use.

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
        if not coded.columns:
            raise ValueError("data has no columns")
        num_obs = int(coded.columns[0].shape[0])
        if num_obs > 2**31 - 1:
            raise ValueError(f"data has {num_obs} rows, above 2^31 - 1")
        labelled = coded.categories is not None
        index = {name: v for v, name in enumerate(coded.names)} if labelled else None
        usable = [v not in coded.unusable for v in range(len(coded.names))]
        self._setup(
            {
                "names": tuple(coded.names),
                "categories": tuple(coded.categories) if labelled else None,  # type: ignore
                "unusable": dict(coded.unusable),
                "table": CodeTable(coded.columns, coded.levels, usable, index),
            }
        )

    def _setup(self, state: dict) -> None:
        self._names: Tuple[Hashable, ...] = state["names"]
        self._categories = state["categories"]
        self._unusable = state["unusable"]
        self._table: CodeTable = state["table"]
        self._native = self._table.native
        self._native_score = self._native.score

    def __getstate__(self) -> dict:
        keys = ("names", "categories", "unusable", "table")
        return {key: getattr(self, "_" + key) for key in keys}

    def __setstate__(self, state: dict) -> None:
        self._setup(state)

    @property
    def columns(self) -> Tuple[Hashable, ...]:
        """The column names (positions for a NumPy array)."""
        return self._names

    @property
    def levels(self) -> Tuple[int, ...]:
        """The level count of each column."""
        return self._table.levels

    @property
    def categories(self) -> Optional[Tuple[List[Any], ...]]:
        """The categories of each column, code 0 first (None for codes)."""
        return self._categories

    @property
    def num_obs(self) -> int:
        """The number of observations (rows)."""
        return self._native.num_obs

    def __repr__(self) -> str:
        return f"<tarnlow.Dataset: {self.num_obs} observations of {len(self._names)} columns>"

    # Families ------------------------------------------------------------

    def _position(self, column: Column) -> int:
        if isinstance(column, (bool, np.bool_)):
            raise TypeError(f"a bool does not name a column, got {column!r}")
        index = self._table.index
        if index is not None:
            try:
                found = index.get(column)
            except TypeError:
                raise TypeError(f"a column is named by its label, not {column!r}") from None
            if found is not None:
                return found
        elif isinstance(column, (int, np.integer)) and 0 <= column < len(self._names):
            return int(column)
        elif not isinstance(column, Hashable):
            raise TypeError(f"a column is named by its position, not {column!r}")
        raise KeyError(f"no column named {column!r}{did_you_mean(column, self._names)}")

    def _family(self, child: Column, parents: Any) -> List[int]:
        if isinstance(parents, (str, bytes)):
            parents = (parents,)
        family = [self._position(p) for p in parents]
        family.append(self._position(child))
        if len(set(family)) != len(family):
            self._refuse_repeats(family)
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

    def score(
        self,
        child: Column,
        parents: Sequence[Column] = (),
        alpha: float = 1.0,
        score: str = "bdeu",
        accurate: bool = False,
    ) -> float:
        """The BDeu score of `child` given `parents` (names or positions;
        one name alone stands for itself) with equivalent sample size
        `alpha`: the library's value, bit for bit.

        With `accurate`, BDeu is summed over the occupied cells alone,
        compensated, in a fixed order: within about 1e-13 relative of the
        exact value where the defined order drifts on sparse tables (up to
        1e-9 where many parent configurations hold few rows), and exactly
        the bits that `parent_sets` and `write_jkl` store.

        `score` names another local score of the same counts, as pgmpy names
        them: "bds" (with `alpha`), "k2", "bic", "aic", and "loglik", "bdj",
        "bds-bnlearn", "k2-pgmpy" (see the package's documentation for where
        pgmpy and bnlearn differ); `alpha` is checked but unused where the
        score has no prior.

        >>> import numpy as np
        >>> d = Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
        >>> round(d.score(1, [0], score="bic"), 6)
        -2.772589

        Raises KeyError for an unknown column, TypeError for a bool or an
        alpha that is not a real number, ValueError for a child among its
        parents, a repeated parent, a column with missing values, or an
        alpha that is not finite and positive or that makes the score
        overflow (and TypeError for an `accurate` that is not a bool,
        ValueError for `accurate` with a score other than "bdeu").
        """
        if not isinstance(accurate, bool):
            raise TypeError(f"accurate must be True or False; got {accurate!r}")
        if accurate and score == "bdeu":
            kind = _local_scores.BDEU_ACCURATE
            return _local_scores.score(self, child, parents, checked_alpha(alpha), kind)
        if accurate:
            raise ValueError(f"accurate applies to score='bdeu' alone; got {score!r}")
        if score != "bdeu":
            kind = _local_scores.score_type(score)
            return _local_scores.score(self, child, parents, checked_alpha(alpha), kind)
        value = self._native_score(child, parents, alpha)
        if value is None:  # anything the native fast path does not take
            value = self._score_checked(child, parents, alpha)
        return value

    def _score_checked(self, child: Column, parents: Any, alpha: object) -> float:
        value = checked_alpha(alpha)
        family = self._family(child, parents)
        result = self._native.score_positions(np.array(family, dtype=np.int32), value)
        if result[1] != _table.NONE or not math.isfinite(result[0]):
            raise self._fault(family, value, result)
        return result[0]

    def _fault(
        self, family: List[int], alpha: float, result: Tuple[float, int, int, int]
    ) -> Exception:
        """The exception that explains a family's fault or non-finite score."""
        _, fault, column, row = result
        levels = [self.levels[v] for v in family]
        names = [repr(self._names[v]) for v in family]
        if fault in (_table.ARGUMENT, _table.LEVELS, _table.TABLE_SIZE):
            why = table_fault(levels, self.num_obs, names)
        elif fault in (_table.ALPHA, _table.NONE, _table.MEMORY):
            # The column entry takes any NaN after its checks for a heap
            # failure; a prior whose terms overflow gives one too.
            why = alpha_fault(alpha, levels, self.num_obs)
        elif fault in (_table.MISSING, _table.OUT_OF_RANGE):
            v = family[column]
            codes = self._table.columns[v]
            why = (
                f"column {self._names[v]!r} holds code {int(codes[row])} in row {row},"
                f" outside 0 ... {levels[column] - 1}: its codes changed after coding"
            )
        else:
            why = None
        if why is None:
            return MemoryError("libtarnlow could not allocate its tables")
        return ValueError(why)

    def score_many(
        self,
        families: Iterable[Family],
        alpha: float = 1.0,
        threads: Optional[int] = None,
        client: Any = None,
        errors: str = "raise",
        score: str = "bdeu",
    ) -> np.ndarray:
        """The scores of `families`, pairs ``(child, parents)``, in their
        order, each the same bits as `score` gives (`score` as there; the
        scores besides "bdeu" are scored on one thread, and not on a
        cluster).

        Without `client` the families are scored on `threads` threads
        (default: the cores this process may run on). With a
        ``dask.distributed.Client`` the codes are scattered to its workers
        once per data set and client, and the families are scored there in
        batches. A fault in any family is found before a score is returned:
        with ``errors="raise"`` the first fault raises, naming the family
        (its index, child and parents); with ``errors="nan"`` a family at fault
        scores NaN and the others are scored. Ctrl-C stops the batch within
        about half a second. The worker threads stay between calls, so that
        a search's many batches do not start threads each time, and end
        after a second without work.

        >>> import numpy as np
        >>> d = Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
        >>> d.score_many([(1, [0]), (0, [])], threads=2).tolist()
        [-3.3603753871419, -3.7534179752515078]
        >>> d.score_many([(1, [0]), (1, [1])], errors="nan").tolist()
        [-3.3603753871419, nan]
        """
        value = checked_alpha(alpha)
        if errors not in _ERRORS:
            raise ValueError(f"errors must be 'raise' or 'nan', got {errors!r}")
        if threads is None:
            threads = usable_cores()
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
            raise ValueError(f"threads must be a positive integer, got {threads!r}")
        given = list(families)
        if score != "bdeu":
            kind = _local_scores.score_type(score)
            if client is not None:
                raise ValueError(f"a cluster scores 'bdeu' only, not {score!r}")
            return _local_scores.score_many(self, given, value, kind, errors)
        if client is None:
            scores = np.empty(len(given), dtype=np.float64)
            # Resolves, checks and scores in one native call; -1 unless some
            # family needs the slow path's look.
            if self._native.score_families(given, value, min(int(threads), 1 << 16), scores) < 0:
                return self._finish(given, scores, value, errors)
        resolved = self._native.resolve_many(given)  # None: some family needs a look
        if resolved is not None:
            rows, offsets = resolved
            block = Block(np.frombuffer(rows, np.int32), np.frombuffer(offsets, np.int64))
            dropped: List[int] = []
        else:
            block, dropped = self._resolve(given, errors == "raise")
        for i, fault in self._native.check_many(block.rows, block.offsets, value):
            if errors == "raise":
                why = self._fault(block.family(i), value, (math.nan, fault, -1, -1))
                raise self._family_error(given, i, why)
            dropped.append(i)
        if dropped:
            block = block.without(dropped)
        if client is not None:
            from ._distributed import score_on_cluster

            scores = score_on_cluster(client, self._table, block, value)
        else:
            scores = self._table.score_block(block, value, min(int(threads), 1 << 16))
        return self._finish(given, scores, value, errors, block)

    def _finish(
        self,
        given: List[Any],
        scores: np.ndarray,
        alpha: float,
        errors: str,
        block: Optional[Block] = None,
    ) -> np.ndarray:
        """`scores` once every family that could be scored was: a score
        that is not finite (a fault in the codes, or an overflow) is NaN
        with ``errors="nan"``, else the first raises, naming its family."""
        unscored = ~np.isfinite(scores)
        if unscored.any():
            if errors == "nan":
                scores[unscored] = np.nan
            else:
                i = int(np.flatnonzero(unscored)[0])
                # A family scored natively resolves here too, to the same columns.
                family = block.family(i) if block is not None else self._family(*given[i])
                result = self._native.score_positions(np.array(family, dtype=np.int32), alpha)
                raise self._family_error(given, i, self._fault(family, alpha, result))
        return scores

    def _resolve(self, given: List[Any], strict: bool) -> Tuple[Block, List[int]]:
        """The families as a block, and those that could not be resolved
        (emptied in the block; with `strict` the first raises)."""
        resolved, dropped = [], []
        for i, item in enumerate(given):
            try:
                child, parents = item
                resolved.append(self._family(child, parents))
            except (KeyError, ValueError, TypeError) as error:
                if strict:
                    raise self._family_error(given, i, error) from None
                resolved.append([])
                dropped.append(i)
        return Block.of(resolved), dropped

    @staticmethod
    def _family_error(given: List[Any], i: int, error: BaseException) -> BaseException:
        """`error`, of its own type, with the family's index, child and
        parents in front of its message."""
        message = error.args[0] if error.args else str(error)
        try:
            child, parents = given[i]
            label = f"family {i} (child {child!r}, parents {parents!r})"
        except (TypeError, ValueError):
            label = f"family {i} ({given[i]!r}, not a pair (child, parents))"
        return type(error)(f"{label}: {message}")

    # The parent-set cache of every column (_parent_sets.py).
    parent_sets = _parent_sets.parent_sets
    # A network of every column by greedy search (_search.py).
    hill_climb = _search.hill_climb
    # The optimal network of the data (_exact.py).
    optimal_network = _exact.dataset_optimal_network

    def write_jkl(self, path_or_file: Any, names: bool = True, **options: Any) -> Any:
        """Writes the parent-set cache of every column to a jkl file and
        returns it: the names are checked before the search runs, then
        `parent_sets(**options)` searches and `tarnlow.write_jkl` writes
        (``names=False``: variables by position, from 0).

        >>> import io, tarnlow
        >>> out = io.StringIO()
        >>> _ = tarnlow.Dataset([[0, 1], [1, 1]], levels=[2, 2]).write_jkl(out, max_parents=0)
        >>> print(out.getvalue(), end="")
        2
        0 1
        -2.0794415416798357 0
        1 1
        -0.98082925301172619 0
        """
        return _jkl.write_dataset_jkl(self, path_or_file, names, options)
