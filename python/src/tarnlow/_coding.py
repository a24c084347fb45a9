"""Turns a pandas DataFrame or a NumPy array of codes into one code column
per variable (int8, int16 or int32, read in place where the data already
hold such a column), with its level count and categories.

A categorical column keeps its declared categories, in order. Any other
column is coded by its sorted distinct values: numbers in numeric order,
strings in code-point order (the byte-wise order of their UTF-8 form, which
is how tarnlow-score orders the cells of a CSV file). A missing value (NaN,
None, NA) is coded -1 and recorded, so that a family using the column is
refused.
"""

from __future__ import annotations

from typing import Any, Hashable, List, Mapping, NamedTuple, Optional, Sequence

import sys

import numpy as np

from ._checks import first_outside, integer_array
from ._table import code_column


class Coded(NamedTuple):
    names: List[Hashable]
    columns: List[np.ndarray]  # one array of codes per variable, -1 where missing
    levels: List[int]
    categories: Optional[List[Sequence[Any]]]
    unusable: dict  # position -> why a family may not use the column


def _is_frame(data: object) -> bool:
    # A DataFrame exists only once pandas is imported: NumPy data never
    # pays for importing it.
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(data, pandas.DataFrame)


def code(data: object, levels: object = None) -> Coded:
    if _is_frame(data):
        return _code_frame(data, levels)
    return _code_array(data, levels)


def _code_array(data: object, levels: object) -> Coded:
    array = integer_array(data, "data", 2)
    num_obs, num_vars = array.shape
    if levels is None:
        if num_obs == 0:
            raise ValueError("data has no rows: give the level count of each column in levels")
        counts = [int(c) + 1 for c in array.max(axis=0)]
    else:
        given = integer_array(levels, "levels", 1)
        if given.shape[0] != num_vars:
            raise ValueError(f"levels has {given.shape[0]} entries, data has {num_vars} columns")
        counts = [int(c) for c in given]
        for v, count in enumerate(counts):
            if count < 1:
                raise ValueError(f"levels gives column {v} {count} levels, below 1")
    for v, count in enumerate(counts):
        row = first_outside(array[:, v], count)
        if row is not None:
            raise ValueError(
                f"column {v} holds code {int(array[row, v])} in row {row},"
                f" outside 0 ... {count - 1} (codes are 0-based)"
            )
    columns = [code_column(array[:, v], counts[v]) for v in range(num_vars)]
    return Coded(list(range(num_vars)), columns, counts, None, {})


def _code_frame(frame: Any, levels: object) -> Coded:
    import pandas as pd

    if levels is not None and not isinstance(levels, Mapping):
        raise TypeError("levels for a DataFrame maps column names to their categories")
    declared = dict(levels or {})
    unknown = [name for name in declared if name not in frame.columns]
    if unknown:
        raise KeyError(f"levels names {unknown[0]!r}, which is not a column of data")
    if not frame.columns.is_unique:
        raise ValueError("data has repeated column names")
    coded = Coded([], [], [], [], {})
    for position, name in enumerate(frame.columns):
        series = frame.iloc[:, position]
        if name in declared:
            codes, categories = _code_declared(name, series, declared[name])
        elif isinstance(series.dtype, pd.CategoricalDtype):
            codes, categories = series.cat.codes.to_numpy(), list(series.cat.categories)
        else:
            codes, categories = _code_sorted(name, series)
        codes = code_column(np.asarray(codes), len(categories))
        missing = np.flatnonzero(codes < 0)
        if missing.size:
            coded.unusable[position] = (
                f"column {name!r} has a missing value (NaN or None) in row {int(missing[0])}"
            )
        elif not categories:
            coded.unusable[position] = (
                f"column {name!r} has no values: give its categories in levels"
            )
        coded.names.append(name)
        coded.columns.append(codes)
        coded.levels.append(len(categories))
        coded.categories.append(categories)  # type: ignore[union-attr]
    return coded


def _code_declared(name: Hashable, series: Any, categories: Sequence[Any]) -> tuple:
    import pandas as pd

    categories = list(categories)
    if len(set(categories)) != len(categories):
        raise ValueError(f"levels for column {name!r} repeat a category")
    codes = pd.Categorical(series, categories=categories).codes
    stray = np.flatnonzero((codes < 0) & series.notna().to_numpy())
    if stray.size:
        row = int(stray[0])
        raise ValueError(
            f"column {name!r} holds {series.iloc[row]!r} in row {row}, not among its levels"
        )
    return codes, categories


# Kinds of values that sort among themselves as categories.
_SORTABLE = {"string", "bytes", "integer", "boolean", "empty", "floating", "mixed-integer-float"}


def _code_sorted(name: Hashable, series: Any) -> tuple:
    import pandas as pd

    kind = pd.api.types.infer_dtype(series, skipna=True)
    if kind not in _SORTABLE:
        raise TypeError(
            f"column {name!r} holds {kind} values, which are not categories of one kind;"
            " give it a categorical dtype"
        )
    if kind in ("floating", "mixed-integer-float"):
        values = series.to_numpy(dtype=np.float64, na_value=np.nan)
        present = values[~np.isnan(values)]
        if not np.all(np.isfinite(present)) or np.any(present != np.floor(present)):
            raise TypeError(
                f"column {name!r} holds numbers that are not integers; give it a categorical"
                " dtype or code it first"
            )
    codes, uniques = pd.factorize(series, sort=True)
    return codes, list(uniques)
