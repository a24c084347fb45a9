"""The scores besides BDeu for Dataset.score and Dataset.score_many: names
as pgmpy gives them, resolved to the library's score types, and families
scored natively from the data set's code columns.

Every score is a natural log. Where pgmpy's own evaluation differs from
bnlearn's (a parent configuration with no observation), the pgmpy name
follows pgmpy, since these scores are what its searches plug into:

- ``"bds"``: pgmpy's BDs, iss / (q r) per cell and iss / q+ per observed
  configuration (q+ of them), less ln Gamma(iss / q+) for each unobserved
  one; ``"bds-bnlearn"`` is bnlearn's, iss / (q+ r) per cell of an observed
  configuration.
- ``"k2"``: 1 per cell (Cooper and Herskovits), as bnlearn and pgmpy 0.1.19
  give it; ``"k2-pgmpy"`` adds ln Gamma(r) for each unobserved
  configuration, as pgmpy does from 0.1.26 on.
- ``"bic"`` and ``"aic"``: the log-likelihood less (r - 1) q parameters times
  ln(n) / 2 and 1; ``"loglik"`` without a penalty; ``"bdj"``, 1/2 per cell.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, Dict, List, Tuple

import numpy as np

from . import _native
from ._blocks import Block

if TYPE_CHECKING:
    from ._dataset import Dataset

# The library's score types (score/local_scores.hpp), by name.
TYPES: Dict[str, int] = {
    "bds": 8,
    "bds-bnlearn": 1,
    "bdj": 2,
    "k2": 3,
    "k2-pgmpy": 7,
    "loglik": 4,
    "aic": 5,
    "bic": 6,
}
NAMES = ("bdeu",) + tuple(TYPES)
# BDeu summed accurately (the occupied cells, compensated, in a fixed
# order): the parent-set cache's scores, for Dataset.score(accurate=True).
BDEU_ACCURATE = 10


def score_type(score: object) -> int:
    """The library's type of a score name other than "bdeu"; ValueError
    for a name it does not know."""
    if isinstance(score, str) and score in TYPES:
        return TYPES[score]
    raise ValueError(f"score must be one of {', '.join(map(repr, NAMES))}; got {score!r}")


def score_block(
    dataset: "Dataset", block: Block, score_kind: int, alpha: float
) -> Tuple[np.ndarray, np.ndarray]:
    """The scores of the families of `block` and the (fault, column, row)
    of each, as the column entry reports them."""
    table = dataset._table
    scores = np.empty(block.count, dtype=np.float64)
    faults = np.empty((block.count, 3), dtype=np.int32)
    _native.local_scores(
        table.columns, table.levels, dataset.num_obs, block.rows, block.offsets, score_kind,
        alpha, math.nan, scores, faults,
    )
    return scores, faults


def score(dataset: "Dataset", child: Any, parents: Any, alpha: float, score_kind: int) -> float:
    """One family's score, or the exception that explains its fault."""
    family = dataset._family(child, parents)
    scores, faults = score_block(dataset, Block.of([family]), score_kind, alpha)
    fault, column, row = (int(x) for x in faults[0])
    if fault != 0 or not math.isfinite(scores[0]):
        raise dataset._fault(family, alpha, (float(scores[0]), fault, column, row))
    return float(scores[0])


def score_many(
    dataset: "Dataset", given: List[Any], alpha: float, score_kind: int, errors: str
) -> np.ndarray:
    """The scores of pairs (child, parents): a family at fault raises,
    naming it, or (errors="nan") scores NaN."""
    block, dropped = dataset._resolve(given, errors == "raise")
    scores, faults = score_block(dataset, block, score_kind, alpha)
    for i in range(block.count):
        if i in dropped:
            scores[i] = math.nan
        elif faults[i, 0] != 0 or not math.isfinite(scores[i]):
            if errors == "nan":
                scores[i] = math.nan
                continue
            result = (float(scores[i]), int(faults[i, 0]), int(faults[i, 1]), int(faults[i, 2]))
            why = dataset._fault(block.family(i), alpha, result)
            raise dataset._family_error(given, i, why)
    return scores
