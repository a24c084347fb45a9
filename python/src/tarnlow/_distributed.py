"""score_many on a dask.distributed cluster: the data set is scattered to
every worker once, the families go out in batches, and the scores come back
in input order."""

from __future__ import annotations

from typing import Any, List

import numpy as np

from ._dataset import Dataset, _Block, score_block


def score_on_cluster(client: Any, data: Dataset, families: List[List[int]], alpha: float) -> np.ndarray:
    if not families:
        return np.empty(0, dtype=np.float64)
    scattered = client.scatter(data, broadcast=True)
    slots = max(1, sum(client.nthreads().values()))
    # A few batches per worker thread: even load, little traffic per family.
    count = min(len(families), 4 * slots)
    edges = np.linspace(0, len(families), count + 1).astype(int).tolist()
    # Families travel as two arrays a batch, which serialise at once.
    block = _Block.of(families)
    batches = []
    for a, b in zip(edges[:-1], edges[1:]):
        part = block.part(a, b)
        batches.append(client.submit(score_block, scattered, part.rows, part.offsets, alpha, pure=False))
    # The futures are released, and the scattered copies with them, when
    # they go out of scope here (an explicit cancel waits for the scheduler).
    return np.concatenate(client.gather(batches))
