"""Parent-set caches: every column's candidate parent sets up to a size,
scored and kept only when better than every proper subset, searched by the
extension module on threads, or split by children over a Dask cluster."""

from __future__ import annotations

import math
import numbers
import os
from typing import Any, Dict, Hashable, List, Optional, Tuple

import numpy as np

from . import _local_scores, _native
from ._checks import INT32_MAX, alpha_fault, checked_alpha, checked_penalty
from ._parent_set_cache import ParentSets, ProgressLine
from ._table import CodeTable, CodedData, usable_cores

# name -> [(score, (parent, ...)), ...], best first
Cache = Dict[Hashable, List[Tuple[float, Tuple[Hashable, ...]]]]
# positions: child -> [(score, (parent position, ...)), ...]
_PositionSets = List[List[Tuple[float, Tuple[int, ...]]]]


def available_memory() -> int:
    """Bytes that the cache may take: the memory the system has available
    now (MemAvailable on Linux), else its physical memory."""
    try:
        with open("/proc/meminfo", encoding="ascii") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    try:
        return int(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES"))
    except (AttributeError, ValueError, OSError):
        return 2**62


def _checked(
    dataset: CodedData, max_parents: object, alpha: object, threads: object, kind: int = -1
) -> float:
    """The prior as a float, after every check that the search would fail
    (`kind` -1 for BDeu, else the local score's type)."""
    value = checked_alpha(alpha)
    names, levels = dataset.columns, dataset.levels
    if (
        isinstance(max_parents, (bool, np.bool_))
        or not isinstance(max_parents, numbers.Integral)
        or not 0 <= int(max_parents) <= len(names) - 1
    ):
        raise ValueError(
            f"max_parents must be an integer from 0 to {len(names) - 1} (the number of columns"
            f" - 1), got {max_parents!r}"
        )
    if threads is not None and (
        isinstance(threads, (bool, np.bool_))
        or not isinstance(threads, numbers.Integral)
        or int(threads) < 1
    ):
        raise ValueError(f"threads must be a positive integer, got {threads!r}")
    for v, name in enumerate(names):
        if v in dataset._unusable:
            raise ValueError(dataset._unusable[v])
        if levels[v] < 1:
            raise ValueError(f"column {name!r} has no levels")
    widest = sorted(levels, reverse=True)[: int(max_parents) + 1]
    cells = math.prod(widest)
    if cells > INT32_MAX:
        raise ValueError(
            f"the largest family of {len(widest)} columns has {cells} cells, above 2^31 - 1:"
            " lower max_parents"
        )
    # The largest family's prior per cell, with the child of most levels last.
    why = alpha_fault(value, sorted(widest), dataset.num_obs) if kind < 0 else None
    if why is not None:
        raise ValueError(why)
    return value


def search(
    table: CodeTable,
    max_parents: int,
    alpha: float,
    threads: int,
    first: int,
    last: int,
    memory: int,
    progress: Any = None,
    kind: int = -1,
    penalty: float = float("nan"),
) -> Tuple[_PositionSets, int, int]:
    """The kept sets of children first ... last - 1 by column position, and
    the families scored and skipped (a cluster's task runs this); `kind` -1
    for BDeu, else the local score's type, `penalty` its k (NaN: the
    default)."""
    sets, scored, skipped = _native.parent_sets(
        table.columns, table.levels, max_parents, alpha, threads, first, last, memory, progress,
        kind, penalty,
    )
    return sets, scored, skipped


def _on_cluster(
    client: Any, table: CodeTable, max_parents: int, alpha: float, kind: int, penalty: float
) -> Tuple[_PositionSets, int, int]:
    """Each worker searches a contiguous range of children on its threads
    (_distributed.py): every set is counted on each worker, but only its
    children's families are scored there, and each child's sets are those
    of one search."""
    from ._distributed import parent_sets_on_cluster

    parts = parent_sets_on_cluster(
        client, table, _remote_search, max_parents, alpha, kind, penalty
    )
    sets: _PositionSets = []
    scored = skipped = 0
    for part in parts:
        sets.extend(part[0])
        scored += part[1]
        skipped += part[2]
    return sets, scored, skipped


def _remote_search(
    table: CodeTable,
    max_parents: int,
    alpha: float,
    kind: int,
    penalty: float,
    threads: int,
    first: int,
    last: int,
) -> Tuple[_PositionSets, int, int]:
    return search(
        table, max_parents, alpha, threads, first, last, available_memory(), None, kind, penalty
    )


def parent_sets(
    dataset: CodedData,
    max_parents: int = 3,
    alpha: float = 1.0,
    threads: Optional[int] = None,
    client: Any = None,
    progress: Any = None,
    score: str = "bdeu",
    k: Optional[float] = None,
) -> Cache:
    """The parent-set cache of every column: a dict from each column's
    name to its kept parent sets, ``(score, parents)`` pairs best first
    (ties: fewer parents first), `parents` a tuple of names in column
    order. A set of at most `max_parents` columns is kept when its score
    is strictly better than that of each of its proper subsets; each
    score is the bits that ``Dataset.score(..., accurate=True)`` gives for
    that family: BDeu summed accurately, within about 1e-13 relative of
    the exact value, so that exact learners do not turn near-ties on the
    drift of the default order.

    `score` names another local score of the same counts, as
    ``Dataset.score`` names them (``"bds"``, ``"bdj"``, ``"k2"``,
    ``"bic"``, ``"aic"``, ``"loglik"``, ...; `alpha` is the iss of the BDs
    forms); each kept set's score is then the bits ``Dataset.score(child,
    parents, alpha, score=score)`` gives. The search skips supersets only
    where a bound sound for that score allows: the Dirichlet scores keep
    BDeu's, the penalised ones skip a superset whose penalty alone exceeds
    the best score below it, and pgmpy's ``"k2-pgmpy"`` and ``"bds"``
    (whose extra terms grow with the parents) are searched in full. `k`,
    for ``"aic"`` and ``"bic"`` alone, is their penalty per parameter (by
    default 1 and ln(rows) / 2).

    The search runs on `threads` native threads (default: the cores
    this process may run on); with a ``dask.distributed.Client`` the
    codes are scattered once and each worker searches a range of the
    children. The result is the same in every mode, a `ParentSets`: a
    dict whose ``to_frame()`` gives one row per kept set.

    `progress` shows how far a local search is: True keeps a line on
    standard error up to date, a callable is called as ``progress(done,
    total)`` (sets of columns searched, of all) on the calling thread
    about ten times a second and at the end of each level of the search;
    an exception it raises stops the search and propagates. Raises as `score`
    does for bad columns or alpha, ValueError for `max_parents` outside
    0 ... columns - 1 or a largest family above 2^31 - 1 cells, and
    MemoryError, before any work, when the cache would need more memory
    than is available.

    >>> import numpy as np, tarnlow
    >>> d = tarnlow.Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
    >>> d.parent_sets(max_parents=1)
    {0: [(-3.7534179752515078, ())], 1: [(-3.242592351485517, ())]}
    """
    kind = -1 if score == "bdeu" else _local_scores.score_type(score)
    penalty = checked_penalty(k, score)
    value = _checked(dataset, max_parents, alpha, threads, kind)
    if progress is True:
        progress = ProgressLine()
    elif progress is False:
        progress = None
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be True, False, None or a callable, got {progress!r}")
    if progress is not None and client is not None:
        raise ValueError("progress is shown for a local search, not one on a cluster")
    table: CodeTable = dataset._table
    count = len(table.levels)
    if client is not None:
        sets, _, _ = _on_cluster(client, table, int(max_parents), value, kind, penalty)
    else:
        cores = usable_cores() if threads is None else min(int(threads), 1 << 12)
        sets, _, _ = search(
            table, int(max_parents), value, cores, 0, count, available_memory(), progress, kind,
            penalty,
        )
    names = dataset.columns
    return ParentSets(
        (names[child], [(score, tuple(names[p] for p in parents)) for score, parents in kept])
        for child, kept in enumerate(sets)
    )
