"""A pgmpy structure score that runs on tarnlow.

    >>> from pgmpy.estimators import HillClimbSearch        # doctest: +SKIP
    >>> model = HillClimbSearch(frame).estimate(            # doctest: +SKIP
    ...     scoring_method=tarnlow.pgmpy.BDeu(frame))

Importing this module needs pgmpy; without it, ImportError says so.
"""

from __future__ import annotations

from typing import Any, Hashable, Iterable, Mapping, Optional, Sequence

from ._dataset import Dataset

try:
    from pgmpy.estimators import StructureScore
except ImportError as error:
    raise ImportError(
        "tarnlow.pgmpy needs pgmpy, which is not installed here"
        f" ({error}); tarnlow.Dataset scores families without it"
    ) from error

__all__ = ["BDeu"]


class BDeu(StructureScore):  # type: ignore[misc, valid-type]
    """The BDeu score as pgmpy's structure searches call it, computed by
    tarnlow: arguments as pgmpy's own ``BDeuScore``.

    `data` is a pandas DataFrame; `equivalent_sample_size` the prior's
    total weight; `state_names` may give the states of some variables, in
    order. The states that pgmpy records for a variable (its
    ``state_names``) are the levels the score counts, unobserved ones
    included.
    """

    def __init__(
        self,
        data: Any,
        equivalent_sample_size: float = 10,
        state_names: Optional[Mapping[Hashable, Sequence[Any]]] = None,
        **kwargs: Any,
    ) -> None:
        self.equivalent_sample_size = equivalent_sample_size
        super().__init__(data, state_names=state_names, **kwargs)
        states = getattr(self, "state_names", None) or state_names or {}
        self._dataset = Dataset(
            data, levels={name: states[name] for name in data.columns if name in states}
        )

    @property
    def dataset(self) -> Dataset:
        """The tarnlow Dataset that the local scores run on."""
        return self._dataset

    def local_score(self, variable: Hashable, parents: Iterable[Hashable]) -> float:
        """The BDeu score of `variable` given `parents`."""
        return self._dataset.score(variable, list(parents), alpha=self.equivalent_sample_size)
