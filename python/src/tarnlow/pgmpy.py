"""pgmpy structure scores that run on tarnlow, counting rows with missing
values as the installed pgmpy's own scores do.

    >>> from pgmpy.estimators import HillClimbSearch        # doctest: +SKIP
    >>> model = HillClimbSearch(frame).estimate(            # doctest: +SKIP
    ...     scoring_method=tarnlow.pgmpy.BDeu(frame))

Importing this module needs pgmpy; without it, ImportError names the module
that is missing.
"""

from __future__ import annotations

import inspect
import math
import numbers
import threading
from collections import OrderedDict
from typing import Any, Dict, FrozenSet, Hashable, Iterable, List, Mapping, Optional, Sequence

import numpy as np

from ._dataset import Dataset
from ._pgmpy_columns import _CodedColumns, _Subset

try:
    from pgmpy.estimators import StructureScore
except ImportError as error:
    missing = error.name or ""
    if missing == "pgmpy" or missing.startswith("pgmpy."):
        why = "tarnlow.pgmpy needs pgmpy, which is not installed here"
    else:
        why = (
            f"tarnlow.pgmpy needs pgmpy, which is installed but does not import:"
            f" the module {missing or '?'!r} that it needs is missing"
        )
    raise ImportError(f"{why} ({error}); tarnlow.Dataset scores families without it") from error

from ._pgmpy_search import HillClimbSearch  # noqa: E402

__all__ = ["AIC", "BDeu", "BDs", "BIC", "HillClimbSearch", "K2"]

# The row subsets kept for families that touch missing values hold at most
# about this many codes together; the least recently used go first.
_CACHED_CODES = 2**25

# The column that weights rows when a score is built with weighted=True.
_WEIGHT = "_weight"


def _takes_keyword(cls: type, name: str) -> bool:
    """Whether one of the constructors along `cls`'s base classes takes
    the keyword `name` (a signature, not a version string, tells)."""
    for klass in cls.__mro__:
        init = vars(klass).get("__init__")
        if init is None:
            continue
        try:
            if name in inspect.signature(init).parameters:
                return True
        except (TypeError, ValueError):
            continue
    return False


# pgmpy before 0.1.25 takes complete_samples_only (drop every row with a
# missing value when true); later ones always drop only the rows with a
# missing value in the family.
_COMPLETE_KEYWORD = _takes_keyword(StructureScore, "complete_samples_only")


class _Score(StructureScore):  # type: ignore[misc, valid-type]
    """A family score of tarnlow's, named by `score_name`, as pgmpy's
    structure searches call it: the data, states and counting of rows with
    missing values as pgmpy's own scores, in the installed pgmpy's version.

    `data` is a pandas DataFrame; `state_names` may give the states of some
    variables, in order. The states that pgmpy records for a variable (its
    ``state_names``: the given ones, else the sorted values observed) are
    the levels the score counts, unobserved ones included.

    Missing values (NaN, None, NA): pgmpy from 0.1.25 on leaves out of a
    family's score the rows that miss a value in the variable or its
    parents. Earlier ones take `complete_samples_only`: true (their
    default) leaves every row that misses a value anywhere out of every
    score, false as the later versions do.

    With `weighted` true, the column ``_weight`` weights each row, as in
    pgmpy's weighted counts, and is no variable of the score; tarnlow
    counts whole rows, so the weights must be whole numbers, 0 or more.

    A family that uses a variable without any state (all its values
    missing) raises ValueError, as does one whose variable is among its
    parents or that names a parent twice; an unknown variable raises
    KeyError.
    """

    score_name = "bdeu"

    def __init__(
        self,
        data: Any,
        state_names: Optional[Mapping[Hashable, Sequence[Any]]] = None,
        weighted: bool = False,
        **kwargs: Any,
    ) -> None:
        if not data.columns.is_unique:
            raise ValueError("data has repeated column names")
        weights = None
        if weighted:
            if _WEIGHT not in data.columns:
                raise ValueError(f"data must contain a {_WEIGHT!r} column if weighted=True")
            weights = _whole_weights(data[_WEIGHT])
            data = data.drop(columns=[_WEIGHT])
        # Without the keyword, pgmpy's base class refuses it as it would
        # refuse it from its own scores.
        complete = kwargs.setdefault("complete_samples_only", True) if _COMPLETE_KEYWORD else False
        super().__init__(data, state_names=state_names, **kwargs)
        recorded = getattr(self, "state_names", None) or {}
        self._columns = _CodedColumns(data, recorded, weights)
        self._stateless = frozenset(
            name for name, dtype in self._columns.dtypes.items() if not len(dtype.categories)
        )
        self._lock = threading.Lock()
        self.complete_samples_only = complete

    _alpha = 1.0  # the prior's weight, for the scores that take one

    @property
    def complete_samples_only(self) -> bool:
        """Whether a row with a missing value anywhere is left out of every
        score (else only out of the scores of families that use its
        missing values). pgmpy before 0.1.25 reads it at each call."""
        return self._complete_only

    @complete_samples_only.setter
    def complete_samples_only(self, value: Any) -> None:
        self._complete_only = bool(value)
        if "_columns" in vars(self):  # not while pgmpy's base class sets it up
            self._count_rows()

    def _count_rows(self) -> None:
        coded = self._columns
        self._incomplete = frozenset(coded.missing)
        self._subsets: "OrderedDict[FrozenSet[Hashable], _Subset]" = OrderedDict()
        self._subset_codes = 0
        if self._complete_only and self._incomplete:
            self._dataset = coded.dataset(coded.complete_rows())
            self._incomplete = frozenset()  # every row left holds all its values
        else:
            self._dataset = coded.dataset(None)

    def __getstate__(self) -> Dict[str, Any]:
        state = dict(vars(self))
        del state["_lock"], state["_subsets"], state["_subset_codes"]
        return state

    def __setstate__(self, state: Dict[str, Any]) -> None:
        self.__dict__.update(state)
        self._lock = threading.Lock()
        self._subsets = OrderedDict()
        self._subset_codes = 0

    @property
    def dataset(self) -> Dataset:
        """The tarnlow Dataset of the rows that every family counts: the
        complete rows under `complete_samples_only`, else all rows (each
        repeated by its weight when weighted)."""
        return self._dataset

    def local_score(self, variable: Hashable, parents: Iterable[Hashable]) -> float:
        """The score of `variable` given `parents`."""
        parents = list(parents)
        if self._stateless:
            self._refuse_stateless(variable, parents)
        if self._incomplete:
            touched = frozenset(c for c in (variable, *parents) if c in self._incomplete)
            if touched:
                return self._subset(touched).score(self, variable, parents)
        return self._family_score(self._dataset, variable, parents)

    def _family_score(self, dataset: Dataset, child: Hashable, parents: List[Any]) -> float:
        return dataset.score(child, parents, alpha=self._alpha, score=self.score_name)

    def _refuse_stateless(self, variable: Hashable, parents: List[Hashable]) -> None:
        for name in (variable, *parents):
            if name in self._stateless:
                raise ValueError(f"variable {name!r} has no states: all its values are missing")

    def _subset(self, touched: FrozenSet[Hashable]) -> "_Subset":
        """The rows where the incomplete columns `touched` all hold values,
        with those columns and the complete ones."""
        with self._lock:
            subset = self._subsets.get(touched)
            if subset is not None:
                self._subsets.move_to_end(touched)
                return subset
            names = [n for n in self._columns.names if n in touched or n not in self._incomplete]
            subset = _Subset(self._columns, names, self._columns.rows_with_values(touched))
            self._subsets[touched] = subset
            self._subset_codes += subset.size
            while self._subset_codes > _CACHED_CODES and len(self._subsets) > 1:
                _, dropped = self._subsets.popitem(last=False)
                self._subset_codes -= dropped.size
            return subset


class BDeu(_Score):
    """The BDeu score, computed by tarnlow: arguments as pgmpy's own
    ``BDeuScore``; `equivalent_sample_size` is the prior's total weight.
    The rest as the base class says."""

    def __init__(self, data: Any, equivalent_sample_size: float = 10, **kwargs: Any) -> None:
        self.equivalent_sample_size = equivalent_sample_size
        super().__init__(data, **kwargs)

    # pgmpy's scores read it at each call: a change takes effect on the
    # next local score.
    @property
    def equivalent_sample_size(self) -> Any:
        """The prior's total weight (the equivalent sample size)."""
        return self._size

    @equivalent_sample_size.setter
    def equivalent_sample_size(self, size: Any) -> None:
        self._alpha = _checked_size(size)
        self._size = size


class BDs(BDeu):
    """The BDs score (BDeu with the prior spread over the parent
    configurations that occur), computed by tarnlow with pgmpy's own
    definition: arguments as pgmpy's ``BDsScore``. The rest as the base
    class says."""

    score_name = "bds"


class K2(_Score):
    """The K2 score (every Dirichlet pseudo-count 1), computed by tarnlow:
    arguments as pgmpy's ``K2Score``, and its value as the installed
    pgmpy's. pgmpy changed its K2 between versions: from 0.1.25 on it adds
    lgamma(r) for each parent configuration that no row holds, where
    earlier ones (and bnlearn) add nothing; the adapter follows the pgmpy
    it plugs into, so that a search scores as with pgmpy's own. The rest as
    the base class says."""

    @property
    def score_name(self) -> str:  # type: ignore[override]
        return "k2-pgmpy" if _k2_counts_unobserved_configurations() else "k2"


class BIC(_Score):
    """The BIC score (log-likelihood less log(n)/2 for each free parameter),
    computed by tarnlow: arguments as pgmpy's ``BicScore``. The rest as the
    base class says."""

    score_name = "bic"


class AIC(_Score):
    """The AIC score (log-likelihood less 1 for each free parameter),
    computed by tarnlow: arguments as pgmpy's ``AICScore``. The rest as the
    base class says."""

    score_name = "aic"


_K2_OF_INSTALLED: List[bool] = []


def _k2_counts_unobserved_configurations() -> bool:
    """Whether the installed pgmpy's K2Score adds lgamma(r) for the parent
    configurations that no row holds: asked of pgmpy itself, once, on two
    rows whose parent leaves one of its two states unobserved (the two
    readings differ there by lgamma(3) = log 2)."""
    if not _K2_OF_INSTALLED:
        import pandas as pd
        from pgmpy.estimators import K2Score

        frame = pd.DataFrame({"c": [0, 1], "p": [0, 0]})
        states = {"c": [0, 1, 2], "p": [0, 1]}
        theirs = K2Score(frame, state_names=states).local_score("c", ["p"])
        ours = Dataset(frame.astype({"c": pd.CategoricalDtype([0, 1, 2]),
                                     "p": pd.CategoricalDtype([0, 1])}))
        plain = ours.score("c", ["p"], score="k2")
        _K2_OF_INSTALLED.append(abs(theirs - plain) > 0.5 * math.log(2))
    return _K2_OF_INSTALLED[0]


def _whole_weights(column: Any) -> np.ndarray:
    """The weights of the rows, checked: whole numbers, 0 or more, whose
    sum (the rows counted) a Dataset can hold."""
    values = np.asarray(column, dtype=object)
    try:
        weights = values.astype(float)
    except (TypeError, ValueError):
        raise ValueError(f"the {_WEIGHT!r} column must hold numbers") from None
    bad = np.flatnonzero(~np.isfinite(weights) | (weights < 0) | (weights != np.floor(weights)))
    if bad.size:
        row = int(bad[0])
        raise ValueError(
            f"the {_WEIGHT!r} column holds {values[row]!r} in row {row}: tarnlow counts whole"
            " rows, so weights must be whole numbers, 0 or more"
        )
    total = float(weights.sum())
    if total > 2**31 - 1:
        raise ValueError(f"the weights add up to {total:.0f} rows, above 2^31 - 1")
    return weights.astype(np.int64)


def _checked_size(size: object) -> float:
    if isinstance(size, bool) or not isinstance(size, numbers.Real):
        raise TypeError(f"equivalent_sample_size must be a real number, got {size!r}")
    value = float(size)
    if not 0.0 < value < math.inf:
        raise ValueError(f"equivalent_sample_size must be finite and positive, got {size!r}")
    return value
