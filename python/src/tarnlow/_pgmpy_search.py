"""pgmpy's HillClimbSearch with pgmpy's arguments, run by tarnlow's native
greedy search over the score of a tarnlow.pgmpy score object."""

from __future__ import annotations

import math
import numbers
from typing import Any, Callable, Hashable, Iterable, List, Optional, Tuple

from pgmpy.base import DAG
from pgmpy.estimators import HillClimbSearch as _PgmpyHillClimbSearch

from ._search import arc_pairs, hill_climb

__all__ = ["HillClimbSearch"]

Arc = Tuple[Hashable, Hashable]

# The names pgmpy's HillClimbSearch takes for its scores ("bdeuscore" and
# the like before 0.1.25, "bdeu" and the like since), with the class of
# tarnlow.pgmpy that scores each.
_NAMES = {
    "bdeu": "BDeu", "bdeuscore": "BDeu", "bds": "BDs", "bdsscore": "BDs", "k2": "K2",
    "k2score": "K2", "bic": "BIC", "bicscore": "BIC", "aic": "AIC", "aicscore": "AIC",
}
_GAUSSIAN_NAMES = ("bic-g", "aic-g")
# pgmpy's own score classes and tarnlow.pgmpy's, BDs before BDeu.
_PGMPY_CLASSES = (("BDsScore", "BDs"), ("BDeuScore", "BDeu"), ("K2Score", "K2"),
                  ("BicScore", "BIC"), ("AICScore", "AIC"))


class HillClimbSearch(_PgmpyHillClimbSearch):  # type: ignore[misc, valid-type]
    """pgmpy's ``HillClimbSearch``, whose `estimate` runs tarnlow's native
    greedy search: construct it as pgmpy's (`data`, and `state_names` and,
    before pgmpy 0.1.25, `complete_samples_only`, which reach the BDeu
    score that a score name builds).

    The search is bnlearn's ``hc()`` (``tabu()`` with `tabu_length` > 0),
    not pgmpy's own loop, and differs from it as follows.

    - Ties: among moves of equal gain (within sqrt(DBL_EPSILON)) the first
      in bnlearn's order of evaluation is taken, by column positions, so
      the result never depends on hash seeds or set order; pgmpy's takes
      whichever its sets yield first.
    - `epsilon`: pgmpy stops when the best move gains less than `epsilon`;
      the native search takes every move that gains more than bnlearn's
      tolerance, so it stops at a network at least as good. `epsilon` is
      checked (a real number, 0 or more) but moves no threshold.
    - `tabu_length`: pgmpy forbids undoing its last `tabu_length` moves
      and still takes only improving ones; here it is bnlearn's tabu
      search with ``tabu = max.tabu = tabu_length``: the last networks are
      tabu, moves that lose score are taken for up to `tabu_length` steps
      without improvement, and the best network seen is returned. 0 is
      plain hill climbing.
    - `white_list`: as pgmpy, only its arcs may be added (every other arc
      is blacklisted), but arcs of `start_dag` outside it may stay.
    - `fixed_edges` are bnlearn's whitelist: always present, never reversed.
    - Scores: BDeu, BDs, K2, BIC and AIC, named, as tarnlow.pgmpy score
      objects, or as pgmpy's own (rebuilt from their data, states and
      prior, and scored as tarnlow.pgmpy's, K2 as the installed pgmpy has
      it); the Gaussian "bic-g" and "aic-g" are refused with ValueError.
    - Missing values: the score object's rows are used. A BDeu that leaves
      out of each family only the rows missing its values (pgmpy 0.1.25 on,
      or ``complete_samples_only=False``) counts other rows per family,
      which one native search cannot: it is refused with ValueError (drop
      the incomplete rows, or ``complete_samples_only=True``).
    - Structure priors of the score object are not used (tarnlow's scores
      have none).
    """

    def estimate(  # type: ignore[override]
        self,
        scoring_method: Any = "bdeu",
        start_dag: Any = None,
        fixed_edges: Iterable[Arc] = (),
        tabu_length: int = 100,
        max_indegree: Optional[int] = None,
        black_list: Optional[Iterable[Arc]] = None,
        white_list: Optional[Iterable[Arc]] = None,
        epsilon: float = 1e-4,
        max_iter: Any = 1e6,
        show_progress: bool = True,
        threads: Optional[int] = None,
    ) -> Any:
        """The network found, as a pgmpy ``DAG`` with every variable of the
        data. `scoring_method` is a score's name ("bdeu", "bds", "k2",
        "bic", "aic", or "bdeuscore" and the like as pgmpy before 0.1.25
        names them; the default "bdeu", where pgmpy's is K2), a tarnlow.pgmpy
        score object, or one of pgmpy's BDeuScore, BDsScore, K2Score,
        BicScore and AICScore.
        `threads` native threads score the families (default: the cores this
        process may run on); the result is the same for every count. The
        other arguments are pgmpy's, as the class says.

        Raises ValueError for an unknown or unsupported score, a start_dag
        or fixed_edges that are not as pgmpy asks, an arc both fixed and
        blacklisted, fixed edges with a cycle, or arguments out of range;
        KeyError for an arc naming an unknown variable.
        """
        from . import pgmpy as adapters

        score = self._score(scoring_method, adapters)
        variables = list(self.variables)
        if list(score.dataset.columns) != variables:
            raise ValueError("the scoring method's data must have the search's variables, in order")
        if score._incomplete:
            names = ", ".join(repr(n) for n in sorted(score._incomplete, key=repr))
            raise ValueError(
                f"variables {names} miss values, and the score leaves out of each family only"
                " the rows missing its values, which the native search cannot count: drop the"
                " incomplete rows, or score with complete_samples_only=True"
            )
        start = _start_arcs(start_dag, variables)
        if isinstance(fixed_edges, (str, bytes)) or not hasattr(fixed_edges, "__iter__"):
            raise ValueError("fixed_edges must be an iterable of arcs")
        fixed = arc_pairs(fixed_edges, "fixed_edges")
        black = arc_pairs(black_list or (), "black_list")
        if white_list is not None:
            kept = set(arc_pairs(white_list, "white_list")) | set(fixed) | set(start)
            black += [(u, v) for u in variables for v in variables
                      if u != v and (u, v) not in kept]
        if not isinstance(epsilon, numbers.Real) or isinstance(epsilon, bool) or not epsilon >= 0:
            raise ValueError(f"epsilon must be a real number, 0 or more, got {epsilon!r}")
        if max_indegree is not None and (
            isinstance(max_indegree, bool) or not isinstance(max_indegree, numbers.Integral)
            or max_indegree < 0
        ):
            raise ValueError(f"max_indegree must be None or an integer, 0 or more,"
                             f" got {max_indegree!r}")
        bar = _progress_bar(show_progress)
        try:
            arcs = hill_climb(
                score.dataset, score=score.score_name, alpha=score._alpha, start=start,
                white_list=fixed, black_list=black, max_parents=max_indegree,
                max_iter=_steps(max_iter),
                tabu_length=tabu_length, threads=threads,
                progress=None if bar is None else bar[0],
            )
        finally:
            if bar is not None:
                bar[1]()
        model = DAG()
        model.add_nodes_from(variables)
        model.add_edges_from(arcs)
        return model

    def _score(self, method: Any, adapters: Any) -> Any:
        """The tarnlow.pgmpy score object that `method` names or is: a name,
        one of tarnlow's score objects, or one of pgmpy's own (rebuilt from
        its data, states and prior as tarnlow's)."""
        if isinstance(method, str):
            name = method.lower()
            if name in _GAUSSIAN_NAMES:
                raise ValueError(
                    f"{method!r} scores continuous data; the native search counts categories:"
                    " use pgmpy's own HillClimbSearch"
                )
            if name not in _NAMES:
                raise ValueError(
                    f"unknown scoring method {method!r}; the native search takes"
                    f" {', '.join(repr(n) for n in _NAMES)}"
                )
            return getattr(adapters, _NAMES[name])(self.data, **self._score_keywords(adapters))
        if isinstance(method, adapters._Score):
            return method
        from pgmpy import estimators

        # BDsScore derives from BDeuScore: the more specific class first.
        for own, ours in _PGMPY_CLASSES:
            kind = getattr(estimators, own, None)
            if kind is not None and isinstance(method, kind):
                keywords = {"state_names": getattr(method, "state_names", None)}
                if adapters._COMPLETE_KEYWORD:
                    keywords["complete_samples_only"] = getattr(
                        method, "complete_samples_only", True)
                if ours in ("BDeu", "BDs"):
                    keywords["equivalent_sample_size"] = method.equivalent_sample_size
                return getattr(adapters, ours)(method.data, **keywords)
        raise ValueError(
            f"scoring_method must be a score name, a tarnlow.pgmpy score or one of pgmpy's"
            f" BDeu, BDs, K2, BIC and AIC scores, got {method!r}"
        )

    def _score_keywords(self, adapters: Any) -> dict:
        keywords = {"state_names": getattr(self, "state_names", None)}
        if adapters._COMPLETE_KEYWORD:
            keywords["complete_samples_only"] = getattr(self, "complete_samples_only", True)
        return keywords


def _start_arcs(start_dag: Any, variables: List[Hashable]) -> List[Arc]:
    if start_dag is None:
        return []
    if not isinstance(start_dag, DAG) or set(start_dag.nodes()) != set(variables):
        raise ValueError("start_dag must be a DAG with the same variables as the data, or None")
    # By column position, so that the order of the graph's own sets does not matter.
    where = {v: i for i, v in enumerate(variables)}
    return sorted(start_dag.edges(), key=lambda a: (where[a[1]], where[a[0]]))


def _steps(max_iter: Any) -> Optional[int]:
    """pgmpy's max_iter (1e6 by default, a float) as a step count."""
    if isinstance(max_iter, bool) or not isinstance(max_iter, numbers.Real):
        raise ValueError(f"max_iter must be a whole number, 0 or more, got {max_iter!r}")
    if isinstance(max_iter, numbers.Integral) and int(max_iter) >= 0:
        return min(int(max_iter), 2**63 - 1)
    value = float(max_iter)
    if value == math.inf:
        return None
    if not 0 <= value < 2**63 or value != math.floor(value):
        raise ValueError(f"max_iter must be a whole number, 0 or more, got {max_iter!r}")
    return int(value)


def _progress_bar(show: bool) -> Optional[Tuple[Callable[[int, float], None], Callable[[], None]]]:
    """A tqdm bar of the steps and the score, as pgmpy shows one, when
    `show` and pgmpy's own setting ask for it."""
    if not show or not _pgmpy_shows_progress():
        return None
    try:
        from tqdm.auto import tqdm  # type: ignore[import]
    except ImportError:
        return None
    bar = tqdm(desc="hill climbing", unit=" steps")

    def update(iteration: int, score: float) -> None:
        bar.update(iteration - bar.n)
        bar.set_postfix(score=f"{score:.6g}", refresh=False)

    return update, bar.close


def _pgmpy_shows_progress() -> bool:
    try:  # pgmpy 0.1.25 and later
        from pgmpy import config

        return bool(config.SHOW_PROGRESS)
    except ImportError:
        pass
    try:
        from pgmpy.global_vars import SHOW_PROGRESS

        return bool(SHOW_PROGRESS)
    except ImportError:
        return True
