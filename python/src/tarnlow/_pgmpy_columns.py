"""The columns of a DataFrame coded by their pgmpy states, and Datasets of
the rows and columns that the pgmpy adapter's families count."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, Hashable, Iterable, List, Mapping, Optional, Sequence

import numpy as np

from ._dataset import Dataset
from ._suggest import did_you_mean

if TYPE_CHECKING:
    from .pgmpy import _Score


class _CodedColumns:
    """Each column of a DataFrame coded once by its pgmpy states, -1 where
    a value is missing."""

    def __init__(
        self,
        data: Any,
        recorded: Mapping[Hashable, Sequence[Any]],
        weights: Optional[np.ndarray] = None,
    ) -> None:
        import pandas as pd

        self.names: List[Hashable] = list(data.columns)
        self.dtypes: Dict[Hashable, Any] = {}
        self.codes: Dict[Hashable, np.ndarray] = {}
        self.missing: Dict[Hashable, np.ndarray] = {}
        for position, name in enumerate(self.names):
            series = data.iloc[:, position]
            states = recorded[name] if name in recorded else _observed_states(series)
            dtype = pd.CategoricalDtype(list(states), ordered=False)
            codes = np.asarray(pd.Categorical(series, dtype=dtype).codes)
            absent = series.isna().to_numpy(dtype=bool)
            stray = np.flatnonzero((codes < 0) & ~absent)
            if stray.size:
                row = int(stray[0])
                raise ValueError(
                    f"variable {name!r} holds {series.iloc[row]!r} in row {row},"
                    " which is not among its states"
                )
            self.dtypes[name] = dtype
            self.codes[name] = codes
            if absent.any():
                self.missing[name] = absent
        self.num_obs = len(data.index)
        if weights is not None:  # each row repeated by its weight
            for table in (self.codes, self.missing):
                for name in table:
                    table[name] = np.repeat(table[name], weights)
            self.num_obs = int(weights.sum())

    def complete_rows(self) -> np.ndarray:
        return self.rows_with_values(self.missing)

    def rows_with_values(self, names: Iterable[Hashable]) -> np.ndarray:
        """Where none of the columns `names` misses a value."""
        absent = np.zeros(self.num_obs, dtype=bool)
        for name in names:
            absent |= self.missing[name]
        return ~absent

    def dataset(self, rows: Optional[np.ndarray]) -> Dataset:
        """A Dataset of `rows` (all when None) with every column, by name."""
        import pandas as pd

        columns = {}
        for name in self.names:
            codes = self.codes[name] if rows is None else self.codes[name][rows]
            columns[name] = pd.Categorical.from_codes(codes, dtype=self.dtypes[name])
        return Dataset(pd.DataFrame(columns, copy=False))


class _Subset:
    """A Dataset of some rows and columns, built from the codes without
    pandas (a search may need one for each set of incomplete columns that
    its families touch), and the positions of its columns."""

    def __init__(self, coded: _CodedColumns, names: List[Hashable], rows: np.ndarray) -> None:
        kept = np.flatnonzero(rows)
        width = np.result_type(*(coded.codes[name].dtype for name in names))
        codes = np.empty((kept.size, len(names)), dtype=width, order="F")
        for j, name in enumerate(names):
            codes[:, j] = coded.codes[name][kept]
        # Columns without any state are refused before they reach a score.
        levels = [max(len(coded.dtypes[name].categories), 1) for name in names]
        self.dataset = Dataset(codes, levels=levels)
        self.positions = {name: j for j, name in enumerate(names)}
        self.size = codes.size

    def score(self, owner: _Score, variable: Hashable, parents: List[Hashable]) -> float:
        # The Dataset knows its columns by position: names are checked here.
        positions = self.positions
        try:
            family = [positions[name] for name in parents]
            child = positions[variable]
        except KeyError as error:
            name = error.args[0]
            raise KeyError(f"no column named {name!r}{did_you_mean(name, positions)}") from None
        if child in family:
            raise ValueError(f"the child {variable!r} is among its parents")
        if len(set(family)) != len(family):
            twice = next(name for i, name in enumerate(parents) if name in parents[:i])
            raise ValueError(f"parent {twice!r} is named twice")
        return owner._family_score(self.dataset, child, family)


def _observed_states(series: Any) -> List[Any]:
    """A variable's states when pgmpy recorded none: its sorted values."""
    return sorted(series.dropna().unique())
