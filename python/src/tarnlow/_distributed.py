"""score_many on a dask.distributed cluster: a data set's code table is
scattered to every worker once per client and kept there while the table
lives; the families go out in batches, and the scores come back in input
order."""

from __future__ import annotations

import weakref
from typing import Any, Dict, Tuple

import numpy as np

from ._blocks import Block
from ._table import CodeTable, score_block

# table -> {id(client): (the client, weakly; the scattered table's future)}
_scattered: "weakref.WeakKeyDictionary[CodeTable, Dict[int, Tuple[Any, Any]]]"
_scattered = weakref.WeakKeyDictionary()


def scattered(client: Any, table: CodeTable) -> Any:
    """The future of `table` on `client`'s workers, scattered on first use."""
    copies = _scattered.setdefault(table, {})
    held = copies.get(id(client))
    if held is not None and held[0]() is client and held[1].status == "finished":
        return held[1]
    future = client.scatter(table, broadcast=True, hash=False)
    copies[id(client)] = (weakref.ref(client), future)
    return future


def score_on_cluster(client: Any, table: CodeTable, block: Block, alpha: float) -> np.ndarray:
    if not block.count:
        return np.empty(0, dtype=np.float64)
    remote = scattered(client, table)
    slots = max(1, sum(client.nthreads().values()))
    # A few batches per worker thread: even load, little traffic per family.
    count = min(block.count, 4 * slots)
    edges = np.linspace(0, block.count, count + 1).astype(int).tolist()
    batches = []
    for a, b in zip(edges[:-1], edges[1:]):
        part = block.part(a, b)
        batches.append(
            client.submit(score_block, remote, part.rows, part.offsets, alpha, pure=False)
        )
    return np.concatenate(client.gather(batches))
