"""Families resolved to column positions, laid out for one native call: all
their positions in one int32 array and where each family starts. A family of
no positions stands for one that is not scored (its score is NaN)."""

from __future__ import annotations

from typing import Iterable, List

import numpy as np


class Block:
    def __init__(self, rows: np.ndarray, offsets: np.ndarray) -> None:
        self.rows = np.ascontiguousarray(rows, dtype=np.int32)
        self.offsets = np.ascontiguousarray(offsets, dtype=np.int64)
        self.count = len(self.offsets) - 1

    @classmethod
    def of(cls, families: List[List[int]]) -> "Block":
        widths = np.fromiter(map(len, families), dtype=np.int64, count=len(families))
        offsets = np.zeros(len(families) + 1, dtype=np.int64)
        np.cumsum(widths, out=offsets[1:])
        rows = np.fromiter(
            (v for family in families for v in family), dtype=np.int32, count=int(offsets[-1])
        )
        return cls(rows, offsets)

    def part(self, start: int, stop: int) -> "Block":
        """Families start ... stop - 1, as a block of their own."""
        offsets = self.offsets[start:stop + 1]
        return Block(self.rows[offsets[0]:offsets[-1]], offsets - offsets[0])

    def family(self, i: int) -> List[int]:
        return self.rows[self.offsets[i]:self.offsets[i + 1]].tolist()

    def without(self, dropped: Iterable[int]) -> "Block":
        """This block with the families numbered in `dropped` emptied."""
        keep = np.ones(self.count, dtype=bool)
        keep[list(dropped)] = False
        widths = np.diff(self.offsets) * keep
        offsets = np.zeros(self.count + 1, dtype=np.int64)
        np.cumsum(widths, out=offsets[1:])
        mask = np.repeat(keep, np.diff(self.offsets))
        return Block(self.rows[mask], offsets)
