"""What Dataset.parent_sets hands back and shows while it works: the cache
as a dict with a tabular view, and a progress line for long searches."""

from __future__ import annotations

import sys
from typing import Any, Dict, Hashable, List, Optional, TextIO, Tuple


class ParentSets(Dict[Hashable, List[Tuple[float, Tuple[Hashable, ...]]]]):
    """A parent-set cache: a dict from each column's name to its kept
    parent sets, ``(score, parents)`` pairs best first, `parents` a tuple
    of names. It is a plain dict in every other way.

    >>> cache = ParentSets({"a": [(-1.5, ("b",)), (-2.0, ())], "b": [(-3.0, ())]})
    >>> cache.to_frame()
      child  score parents  size
    0     a   -1.5    (b,)     1
    1     a   -2.0      ()     0
    2     b   -3.0      ()     0
    """

    def to_frame(self) -> Any:
        """A pandas DataFrame with one row per kept set, children in the
        cache's order and each child's sets best first: `child`, `score`,
        `parents` (a tuple of names) and `size` (the number of parents)."""
        import pandas as pd

        rows = [
            (child, score, parents, len(parents))
            for child, kept in self.items()
            for score, parents in kept
        ]
        return pd.DataFrame(rows, columns=["child", "score", "parents", "size"])


class ProgressLine:
    """A progress callback that keeps one line on `stream` up to date:
    the share of the sets of columns searched, then a line end when all
    are done."""

    def __init__(self, stream: Optional[TextIO] = None) -> None:
        self.stream = stream  # None: sys.stderr at each call
        self.finished = False

    def __call__(self, done: int, total: int) -> None:
        if self.finished:
            return
        stream = self.stream if self.stream is not None else sys.stderr
        percent = done * 100 // total if total > 0 else 100
        stream.write(f"\rparent sets: {percent:3d}% of {total} sets of columns")
        if done >= total:
            stream.write("\n")
            self.finished = True
        stream.flush()
