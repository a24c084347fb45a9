"""The optimal network of a parent-set cache: the acyclic graph whose
families, one kept set per variable, have the greatest sum of scores,
found by the extension module's exact solver (a dynamic program over the
subsets of the variables on threads, or a best-first search over orders
where that table would not fit in memory)."""

from __future__ import annotations

import numbers
from typing import TYPE_CHECKING, Dict, Hashable, List, Optional, Tuple

import numpy as np

from . import _native
from ._parent_sets import Cache, available_memory
from ._table import usable_cores

if TYPE_CHECKING:
    from ._dataset import Dataset

Arcs = List[Tuple[Hashable, Hashable]]

_METHODS = {"auto": 0, "dynamic": 1, "best-first": 2, "orders": 3}

# The solver's statuses of a bad set, by number: what the message says.
_FAULTS = {
    3: "has no parent sets",
    4: "names a parent that is not a variable",
    5: "names the variable itself as a parent",
    6: "names a parent twice",
    7: "has a score that is not finite",
    8: "has no empty parent set (an optimal network may need it)",
}


def _threads(threads: object) -> int:
    if threads is None:
        return usable_cores()
    if (
        isinstance(threads, (bool, np.bool_))
        or not isinstance(threads, numbers.Integral)
        or int(threads) < 1
    ):
        raise ValueError(f"threads must be a positive integer, got {threads!r}")
    return min(int(threads), 1 << 12)


def solve(
    cache: Cache, threads: Optional[int] = None, method: str = "auto"
) -> Tuple[Arcs, float, str, int]:
    """The arcs and score of the optimal network, the method that ran and
    the subsets it evaluated or expanded (the tests ask for each method)."""
    if method not in _METHODS:
        raise ValueError(f"method must be one of {sorted(_METHODS)}, got {method!r}")
    cores = _threads(threads)
    names = list(cache)
    if not names:
        raise ValueError("the cache has no variables")
    position: Dict[Hashable, int] = {name: v for v, name in enumerate(names)}
    sets = []
    for child in names:
        kept = cache[child]
        if len(kept) == 0:
            raise ValueError(f"variable {child!r} has no parent sets")
        resolved = []
        for i, entry in enumerate(kept):
            try:
                score, parents = entry
                if isinstance(parents, (str, bytes)):
                    raise TypeError
                named = tuple(parents)
            except (TypeError, ValueError):
                raise ValueError(
                    f"parent set {i} of {child!r} is {entry!r}, not a pair (score, parents)"
                ) from None
            for p in named:
                if p not in position:
                    raise ValueError(
                        f"parent set {i} of {child!r} names {p!r}, not a variable of the cache"
                    )
            resolved.append((float(score), tuple(position[p] for p in named)))
        sets.append(resolved)
    try:
        chosen, score, ran, work = _native.optimal_network(
            sets, _METHODS[method], cores, available_memory()
        )
    except ValueError as error:
        fault = error.args  # (status, variable, set, parent) from the solver
        if len(fault) == 4 and fault[0] in _FAULTS:
            status, variable, index, _ = fault
            where = f"variable {names[variable]!r}"
            if index >= 0:
                where = f"parent set {index} of {where}"
            raise ValueError(f"{where} {_FAULTS[status]}") from None
        raise
    arcs = [
        (child_index, parent)
        for child_index, i in enumerate(chosen)
        for parent in sets[child_index][i][1]
    ]
    named_arcs = [(names[p], names[c]) for c, p in arcs]
    try:
        named_arcs.sort()
    except TypeError:  # names of mixed types: by column position instead
        named_arcs = [(names[p], names[c]) for c, p in sorted(arcs, key=lambda a: (a[1], a[0]))]
    return named_arcs, score, ran, work


def optimal_network(cache: Cache, threads: Optional[int] = None) -> Tuple[Arcs, float]:
    """The optimal network of a parent-set cache from anywhere (as
    `Dataset.parent_sets` or `read_jkl` gives it: each variable's name to
    its kept sets, ``(score, parents)`` pairs): the arcs, a sorted list of
    ``(parent, child)`` pairs, and the network's score, the sum of its
    families' scores in the cache's order of the variables.

    The network maximises that sum over every acyclic choice of one kept
    set per variable. Up to about 30 variables (as memory allows) a
    dynamic program over every subset of them runs on `threads` native
    threads (default: the cores this process may run on); beyond, a
    best-first search over orders proves optimality while its memory
    lasts. The result is the same for every thread count; ties between
    networks of equal score are broken by a fixed rule. Ctrl-C stops it.
    Raises ValueError naming the variable for a bad cache (no variables, a
    variable with no sets or without the empty set, a parent that is not a
    variable, a score that is not finite), and MemoryError, before any
    work, when the solver would need more memory than is available.

    >>> import tarnlow
    >>> cache = {"a": [(-1.0, ()), (-0.5, ("b",))], "b": [(-2.0, ()), (-2.5, ("a",))]}
    >>> tarnlow.optimal_network(cache)
    ([('b', 'a')], -2.5)
    """
    arcs, score, _, _ = solve(cache, threads)
    return arcs, score


def dataset_optimal_network(
    dataset: "Dataset",
    max_parents: int = 3,
    score: str = "bdeu",
    alpha: float = 1.0,
    threads: Optional[int] = None,
    k: Optional[float] = None,
) -> Tuple[Arcs, float]:
    """The optimal network of the data by a local score: the parent-set
    cache of every column (at most `max_parents` parents, by `score`,
    prior `alpha` and, for "aic" and "bic", penalty `k`, as `parent_sets`
    builds it), then the exact solver on it, both on `threads` native
    threads: the same result as ``tarnlow.optimal_network(
    dataset.parent_sets(max_parents, alpha, score=score, k=k))``. Returns
    the arcs, a sorted list of ``(parent, child)`` column names, and the
    network's score, the sum of its families' scores in column order.
    Raises as `parent_sets` and `tarnlow.optimal_network` do.

    >>> import numpy as np, tarnlow
    >>> x = np.array([0, 1, 1, 0, 1, 0, 0, 1] * 4)
    >>> d = tarnlow.Dataset(np.column_stack([x, x, 1 - x]))
    >>> arcs, score = d.optimal_network(max_parents=1)
    >>> len(arcs)
    2
    """
    cache = dataset.parent_sets(
        max_parents=max_parents, alpha=alpha, threads=threads, score=score, k=k
    )
    return optimal_network(cache, threads)
