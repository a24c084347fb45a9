"""Greedy structure search: hill climbing (and tabu search with
``tabu_length``) over every column of a data set, taking the steps of
bnlearn's ``hc()`` and ``tabu()`` with any of the scores ``Dataset.score``
names, run by the extension module on threads."""

from __future__ import annotations

import numbers
from typing import TYPE_CHECKING, Any, Callable, Hashable, Iterable, List, Optional, Tuple

import numpy as np

from . import _native
from ._checks import checked_alpha, checked_penalty
from ._local_scores import score_type
from ._parent_sets import available_memory
from ._table import usable_cores

if TYPE_CHECKING:
    from ._dataset import Dataset

Arc = Tuple[Hashable, Hashable]
_INT64_MAX = 2**63 - 1


def _whole(value: object, name: str, low: int, high: int) -> int:
    if (
        isinstance(value, (bool, np.bool_))
        or not isinstance(value, numbers.Integral)
        or not low <= int(value) <= high
    ):
        raise ValueError(f"{name} must be an integer from {low} to {high}, got {value!r}")
    return int(value)


def arc_pairs(arcs: Iterable[Any], name: str) -> List[Arc]:
    """The arcs as (parent, child) pairs; ValueError names one that is not."""
    out = []
    for arc in arcs:
        try:
            parent, child = arc
        except (TypeError, ValueError):
            raise ValueError(f"{name}: {arc!r} is not a pair (parent, child)") from None
        out.append((parent, child))
    return out


def _positions(
    dataset: "Dataset", arcs: Optional[Iterable[Any]], name: str
) -> List[Tuple[int, int]]:
    """The arcs as column positions; KeyError names an unknown column."""
    if arcs is None:
        return []
    out = []
    for parent, child in arc_pairs(arcs, name):
        arc = (parent, child)
        try:
            out.append((dataset._position(parent), dataset._position(child)))
        except (KeyError, TypeError, IndexError, ValueError):
            raise KeyError(f"{name}: arc {arc!r} names an unknown column") from None
    return out


def hill_climb(
    dataset: "Dataset",
    score: str = "bdeu",
    alpha: float = 1.0,
    start: Optional[Iterable[Arc]] = None,
    white_list: Optional[Iterable[Arc]] = None,
    black_list: Optional[Iterable[Arc]] = None,
    max_parents: Optional[int] = None,
    max_iter: Optional[int] = None,
    tabu_length: int = 0,
    threads: Optional[int] = None,
    progress: Optional[Callable[[int, float], Any]] = None,
    k: Optional[float] = None,
) -> List[Arc]:
    """The arcs of a network learned from every column by greedy search,
    as a sorted list of ``(parent, child)`` names.

    The steps are those of bnlearn's ``hc(score = "bde", iss = alpha)``
    (with ``tabu_length`` > 0, ``tabu(tabu = tabu_length)``), by the score
    `score` names, as ``Dataset.score`` names them ("bdeu", "bds", "k2",
    "bic", "aic", "loglik", "bdj", "bds-bnlearn", "k2-pgmpy"; `alpha` is
    the prior of "bdeu" and the BDs scores, checked but unused elsewhere;
    `k`, for "aic" and "bic" alone, their penalty per parameter, by
    default 1 and ln(rows) / 2).
    As in bnlearn, a reversal's delta between two columns without parents
    is reused only for the score-equivalent "bdeu", "loglik", "aic" and
    "bic". The search starts from `start`
    (default: no arcs), with the arcs of `white_list` always present and
    those of `black_list` never, at most `max_parents` parents per column
    and at most `max_iter` steps. Families are scored on `threads` native
    threads (default: the cores this process may run on); the result is the
    same for every thread count. `progress`, if given, is called with the
    step count and the network's score about ten times a second.

    Raises KeyError for an arc naming an unknown column, ValueError for an
    arc both white- and blacklisted, a white list with a cycle or both
    directions of an arc, or arguments out of range, and MemoryError, before
    any work, when the search would need more memory than is available.

    >>> import numpy as np, tarnlow
    >>> x = np.array([[0, 0], [0, 0], [1, 1], [1, 1]] * 5)
    >>> tarnlow.Dataset(x).hill_climb()
    [(0, 1)]
    """
    kind = 0 if score == "bdeu" else score_type(score)
    value = checked_alpha(alpha)
    penalty = checked_penalty(k, score)
    names, levels = dataset.columns, dataset.levels
    for v in range(len(names)):
        if v in dataset._unusable:
            raise ValueError(dataset._unusable[v])
    maxp = 2**31 - 1 if max_parents is None else _whole(max_parents, "max_parents", 0, 2**31 - 1)
    steps = _INT64_MAX if max_iter is None else _whole(max_iter, "max_iter", 0, _INT64_MAX)
    tabu = _whole(tabu_length, "tabu_length", 0, 2**31 - 1)
    cores = usable_cores() if threads is None else _whole(threads, "threads", 1, 1 << 12)
    arcs, _, _ = _native.hill_climb(
        dataset._table.columns, levels, kind, value, penalty,
        _positions(dataset, start, "start"),
        _positions(dataset, white_list, "white_list"),
        _positions(dataset, black_list, "black_list"),
        maxp, steps, tabu, tabu, cores, available_memory(), progress,
    )
    return sorted((names[p], names[c]) for p, c in arcs)
