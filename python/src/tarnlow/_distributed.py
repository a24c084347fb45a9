"""score_many and parent_sets on a dask.distributed cluster: a data set's
code table is scattered to every worker once per client and kept there
while the table lives; score_many's families go out in batches, and the
scores come back in input order; parent_sets sends each worker a range of
children, and a range lost with its worker is searched again on another.
No wait is unbounded: a cluster left without workers fails the call."""

from __future__ import annotations

import asyncio
import time
from concurrent.futures import CancelledError
import weakref
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

from ._blocks import Block
from ._table import CodeTable, score_block

# How long a cluster may have no worker at all before a call gives up, and
# how often a wait looks at the cluster: no wait is longer than this.
NO_WORKER_SECONDS = 20.0
POLL_SECONDS = 0.25
# A range of children whose task was lost with its worker (or the table's
# every copy) is submitted again this many times before the call fails.
RESUBMISSIONS = 3
# The most a finished task's result may take to arrive.
RESULT_SECONDS = 120.0


# table -> {id(client): (the client, weakly; the scattered table's future)}
_scattered: "weakref.WeakKeyDictionary[CodeTable, Dict[int, Tuple[Any, Any]]]"
_scattered = weakref.WeakKeyDictionary()


def scattered(client: Any, table: CodeTable) -> Any:
    """The future of `table` on `client`'s workers, scattered on first use."""
    copies = _scattered.setdefault(table, {})
    held = copies.get(id(client))
    # A copy lost with every worker that held it is scattered again.
    if held is not None and held[0]() is client and held[1].status == "finished":
        return held[1]
    try:
        future = client.scatter(table, broadcast=True, hash=False, timeout=NO_WORKER_SECONDS)
    except (TimeoutError, asyncio.TimeoutError) as error:
        raise RuntimeError(
            f"no worker of the cluster took the data within {NO_WORKER_SECONDS:.0f} s"
        ) from error
    copies[id(client)] = (weakref.ref(client), future)
    return future


def score_on_cluster(client: Any, table: CodeTable, block: Block, alpha: float) -> np.ndarray:
    if not block.count:
        return np.empty(0, dtype=np.float64)
    slots = max(1, sum(client.nthreads().values()))
    # A few batches per worker thread: even load, little traffic per family.
    count = min(block.count, 4 * slots)
    edges = np.linspace(0, block.count, count + 1).astype(int).tolist()
    parts = [block.part(a, b) for a, b in zip(edges[:-1], edges[1:])]

    def submit(i: int) -> Any:
        # The table's future again, scattered anew if every copy was lost.
        part = parts[i]
        return client.submit(
            score_block, scattered(client, table), part.rows, part.offsets, alpha, pure=False
        )

    first = [submit(i) for i in range(len(parts))]
    return np.concatenate(gather_bounded(client, first, submit))


def _workers(client: Any) -> int:
    return len(client.scheduler_info().get("workers", {}))


def gather_bounded(client: Any, tasks: List[Any], resubmit: Callable[[int], Any]) -> List[Any]:
    """The results of `tasks`, in order, waiting a short while at a time:
    a task lost with its worker is submitted again (`resubmit(i)` gives the
    new future of task i), an error in a task is raised, and a cluster left
    without workers for NO_WORKER_SECONDS raises instead of waiting for one
    that may never come."""
    from distributed import wait

    results: Dict[int, Any] = {}
    pending = dict(enumerate(tasks))
    resubmitted = dict.fromkeys(pending, 0)
    alone_since: Optional[float] = None
    try:
        while pending:
            try:
                wait(list(pending.values()), timeout=POLL_SECONDS, return_when="FIRST_COMPLETED")
            except (TimeoutError, asyncio.TimeoutError, CancelledError):
                pass  # a cancelled task (its data lost) is submitted again below
            for i, future in list(pending.items()):
                if future.status == "finished":
                    results[i] = future.result(timeout=RESULT_SECONDS)
                    del pending[i]
                elif future.status == "error":
                    future.result()  # raises the task's own error, KilledWorker included
                elif future.status in ("lost", "cancelled"):
                    if resubmitted[i] == RESUBMISSIONS:
                        raise RuntimeError(
                            f"a task on the cluster was lost {RESUBMISSIONS + 1} times with its"
                            " worker or its data; the cluster cannot finish the call"
                        )
                    resubmitted[i] += 1
                    pending[i] = resubmit(i)
            if pending and _workers(client) == 0:
                alone_since = time.monotonic() if alone_since is None else alone_since
                if time.monotonic() - alone_since > NO_WORKER_SECONDS:
                    raise RuntimeError(
                        f"the cluster has had no worker for {NO_WORKER_SECONDS:.0f} s, with"
                        f" {len(pending)} of {len(tasks)} tasks unfinished"
                    )
            else:
                alone_since = None
    finally:
        for future in pending.values():
            future.cancel()
    return [results[i] for i in range(len(tasks))]


def parent_sets_on_cluster(
    client: Any, table: CodeTable, search: Callable[..., Any], *options: Any
) -> List[Any]:
    """The parts of a parent-set search, one range of children per worker:
    each task prefers its worker (the ranges are sized to its threads) but
    may run on any, so that the range of a worker that dies is searched
    again on another (a restarted worker comes back on a new address)."""
    workers = sorted(client.nthreads().items())
    if not workers:
        raise RuntimeError("the cluster has no workers")
    count = len(table.levels)
    parts = min(len(workers), count)
    edges = np.linspace(0, count, parts + 1).astype(int).tolist()
    ranges = list(zip(workers, edges[:-1], edges[1:]))

    def submit(i: int) -> Any:
        (address, threads), first, last = ranges[i]
        return client.submit(
            search, scattered(client, table), *options, max(1, int(threads)), first, last,
            workers=[address], allow_other_workers=True, pure=False,
        )

    return gather_bounded(client, [submit(i) for i in range(parts)], submit)
