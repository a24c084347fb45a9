"""The optimal network of a parent-set cache: against every acyclic choice
of kept sets on random data, each solver method against the others, the jkl
round trip, threads, and the refusals of bad caches and of memory."""

import io
import itertools
import math

import numpy as np
import pytest

import tarnlow
from tarnlow import _exact


def random_data(seed, columns, rows=300):
    """Columns of 2 or 3 levels, each a noisy copy of an earlier one now and
    then, so that the best network has arcs."""
    rng = np.random.default_rng(seed)
    data = np.zeros((rows, columns), dtype=np.int8)
    for v in range(columns):
        levels = int(rng.integers(2, 4))
        data[:, v] = rng.integers(0, levels, rows)
        if v > 0 and rng.random() < 0.7:
            source = int(rng.integers(0, v))
            copied = rng.random(rows) < 0.75
            data[copied, v] = data[copied, source] % levels
    return tarnlow.Dataset(data)


def acyclic(parents_of):
    placed, left = set(), dict(parents_of)
    while left:
        ready = [v for v, ps in left.items() if set(ps) <= placed]
        if not ready:
            return False
        for v in ready:
            placed.add(v)
            del left[v]
    return True


def best_over_dags(cache):
    names = list(cache)
    best = -math.inf
    for choice in itertools.product(*(cache[n] for n in names)):
        if acyclic({n: ps for n, (_, ps) in zip(names, choice)}):
            best = max(best, sum(score for score, _ in choice))
    return best


def network_score(cache, arcs):
    """The sum of the network's families' kept scores, in the cache's order."""
    total = 0.0
    for child, kept in cache.items():
        parents = {p for p, c in arcs if c == child}
        total += next(score for score, ps in kept if set(ps) == parents)
    return total


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_the_network_is_the_best_over_every_dag(seed):
    cache = random_data(seed, 5).parent_sets(max_parents=2)
    best = best_over_dags(cache)
    for method in ["auto", "dynamic", "best-first", "orders"]:
        arcs, score, ran, _ = _exact.solve(cache, method=method)
        assert ran != "auto"
        assert arcs == sorted(arcs)
        assert score == network_score(cache, arcs)
        # Markov-equivalent networks differ in their score by rounding only.
        assert score == pytest.approx(best, rel=1e-12, abs=0), method


def best_over_every_dag(data, score, alpha):
    """The best network score over every DAG of the columns, each family
    scored alone by `Dataset.score`, in column order: no cache, no pruning."""
    columns = list(range(len(data.columns)))
    family = {
        (v, ps): data.score(v, list(ps), alpha, score=score)
        for v in columns
        for size in range(len(columns))
        for ps in itertools.combinations([u for u in columns if u != v], size)
    }
    options = [[ps for (c, ps) in family if c == v] for v in columns]
    best = -math.inf
    for choice in itertools.product(*options):
        if acyclic(dict(zip(columns, choice))):
            best = max(best, sum(family[(v, ps)] for v, ps in zip(columns, choice)))
    return best


@pytest.mark.parametrize("seed, score, alpha", [(5, "bic", 1.0), (6, "k2", 1.0), (7, "bds", 4.0)])
def test_other_scores_give_the_best_network_over_every_dag(seed, score, alpha):
    data = random_data(seed, 4, rows=200)
    arcs, total = data.optimal_network(max_parents=3, score=score, alpha=alpha, threads=2)
    cache = data.parent_sets(max_parents=3, score=score, alpha=alpha)
    assert tarnlow.optimal_network(cache, threads=1) == (arcs, total)
    assert total == network_score(cache, arcs)
    assert total == pytest.approx(best_over_every_dag(data, score, alpha), rel=1e-12, abs=0)


def test_the_penalty_k_reaches_the_cache():
    data = random_data(8, 5)
    # No penalty: AIC is the log-likelihood, whose best network is the densest.
    arcs, total = data.optimal_network(max_parents=2, score="aic", k=0)
    assert (arcs, total) == data.optimal_network(max_parents=2, score="loglik")
    heavy = data.optimal_network(max_parents=2, score="bic", k=50.0)
    assert heavy == tarnlow.optimal_network(data.parent_sets(2, score="bic", k=50.0))
    assert len(heavy[0]) < len(arcs) and heavy != data.optimal_network(2, score="bic")


def test_six_columns_and_threads_agree_with_the_orders():
    data = random_data(11, 6, rows=500)
    arcs, score = data.optimal_network(max_parents=3, threads=1)
    assert data.optimal_network(max_parents=3, threads=4) == (arcs, score)
    _, plain, ran, orders = _exact.solve(data.parent_sets(max_parents=3), method="orders")
    assert (ran, orders) == ("orders", math.factorial(6))
    assert score == pytest.approx(plain, rel=1e-12, abs=0)


def test_a_cache_read_from_jkl_is_solved_to_the_same_network():
    data = random_data(4, 6)
    cache = data.parent_sets(max_parents=2)
    out = io.StringIO()
    tarnlow.write_jkl(cache, out)
    read = tarnlow.read_jkl(io.StringIO(out.getvalue()))
    arcs, score = tarnlow.optimal_network(cache)
    # Integer names read back as integers.
    assert tarnlow.optimal_network(read) == (arcs, score)
    assert data.optimal_network(max_parents=2) == (arcs, score)


@pytest.mark.parametrize(
    "cache, message",
    [
        ({}, "the cache has no variables"),
        ({"a": [(-1.0, ())], "b": [(-1.0, ()), (-0.5, ("c",))]},
         "parent set 1 of 'b' names 'c', not a variable"),
        ({"a": [(-1.0, ())], "b": [(-0.5, ("a",))]}, "variable 'b' has no empty parent set"),
        ({"a": [(-1.0, ())], "b": []}, "variable 'b' has no parent sets"),
        ({"a": [(-1.0, ()), (-0.5, ("a",))]}, "parent set 1 of variable 'a' names the variable"),
        ({"a": [(-1.0, ()), (-0.5, ("b", "b"))], "b": [(-1.0, ())]},
         "parent set 1 of variable 'a' names a parent twice"),
        ({"a": [(float("nan"), ())]}, "parent set 0 of variable 'a' has a score that is not"),
        ({"a": [(-1.0, "b")], "b": [(-1.0, ())]}, "parent set 0 of 'a' is"),
    ],
)
def test_bad_caches_are_refused_naming_the_variable(cache, message):
    with pytest.raises(ValueError, match=message):
        tarnlow.optimal_network(cache)


def test_memory_is_refused_before_it_is_allocated_and_bad_arguments_raise():
    # 40 variables: the dynamic program's table would take 8 TiB.
    chain = {f"v{i}": [(-5.0, (f"v{i - 1}",)), (-10.0, ())] if i else [(-10.0, ())]
             for i in range(40)}
    with pytest.raises(MemoryError, match="would need 8796093"):
        _exact.solve(chain, method="dynamic")
    arcs, score = tarnlow.optimal_network(chain)  # the best-first search
    assert len(arcs) == 39 and score == -10.0 - 39 * 5.0
    data = random_data(1, 3)
    with pytest.raises(ValueError, match='k is the penalty of "aic" and "bic"'):
        data.optimal_network(score="k2", k=1.0)
    with pytest.raises(ValueError, match="k must be a finite number"):
        data.optimal_network(score="bic", k=-1.0)
    with pytest.raises(ValueError, match="threads must be a positive integer"):
        tarnlow.optimal_network({"a": [(-1.0, ())]}, threads=0)


def test_the_worked_example_runs(capsys):
    import pathlib
    import runpy

    example = pathlib.Path(__file__).resolve().parents[2] / "examples/python/optimal_network.py"
    runpy.run_path(str(example), run_name="__main__")
    out = capsys.readouterr().out
    assert out.startswith("score -") and "the jkl file's cache gives the same network" in out


# The child sends 'ready', then solves a table of 2^26 subsets on one
# thread (seconds); interrupted, it says so at once.
INTERRUPTED = """
import tarnlow
from tarnlow import _exact
cache = {f"v{i}": [(-1.0, ())] + ([(-0.5, (f"v{i - 1}",))] if i else []) for i in range(26)}
print("ready", flush=True)
try:
    _exact.solve(cache, threads=1, method="dynamic")
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_the_solver_at_once():
    import signal
    import subprocess
    import sys
    import time

    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED], stdout=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        said = child.stdout.readline().strip()
        waited = time.monotonic() - sent
        child.communicate(timeout=15)
    finally:
        child.kill()
    assert said == "interrupted", said
    # About a tenth of a second, with room for a loaded machine's scheduling.
    assert waited < 1.5, f"{waited:.2f} s from the signal to the exception"
