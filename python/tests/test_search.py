"""Dataset.hill_climb: the network's arcs against a stop where no legal
single-arc change improves the score by Dataset.score, the same arcs on
every thread count and with tabu search, the lists and the parent limit
honoured, bad arguments refused before any work, and the command line's
arcs equal to Python's."""

import itertools
import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest

import tarnlow


def chain(seed=3, rows=600):
    """a -> b -> c with noise, and an independent d."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 2, rows)
    b = np.where(rng.random(rows) < 0.85, a, rng.integers(0, 3, rows))
    c = np.where(rng.random(rows) < 0.8, b % 2, rng.integers(0, 2, rows))
    d = rng.integers(0, 3, rows)
    return pd.DataFrame({
        name: pd.Categorical.from_codes(codes, [f"l{i}" for i in range(codes.max() + 1)])
        for name, codes in zip("abcd", (a, b, c, d))
    })


def network_score(data, arcs, alpha=1.0, score="bdeu"):
    return sum(
        data.score(v, sorted(p for p, c in arcs if c == v), alpha, score=score)
        for v in data.columns
    )


def acyclic(arcs, nodes):
    arcs, left = set(arcs), set(nodes)
    while left:
        roots = [v for v in left if not any(c == v and p in left for p, c in arcs)]
        if not roots:
            return False
        left -= set(roots)
    return True


# K2 and pgmpy's BDs are not score equivalent, BIC is.
@pytest.mark.parametrize("score", ["bdeu", "k2", "bic", "bds"])
def test_stops_where_no_single_change_improves(score):
    data = tarnlow.Dataset(chain())
    arcs = data.hill_climb(threads=1, score=score)
    assert len(arcs) >= 2
    best = network_score(data, arcs, score=score)
    nodes = data.columns
    for p, c in itertools.permutations(nodes, 2):
        current = set(arcs)
        if (p, c) in current:
            moves = [current - {(p, c)}, (current - {(p, c)}) | {(c, p)}]
        elif (c, p) not in current:
            moves = [current | {(p, c)}]
        else:
            continue
        for move in moves:
            if acyclic(move, nodes):
                assert network_score(data, move, score=score) <= best + 1.5e-8, (p, c, move)


@pytest.mark.parametrize("tabu", [0, 10])
def test_same_arcs_on_every_thread_count(tabu):
    data = tarnlow.Dataset(chain(seed=8, rows=2000))
    one = data.hill_climb(threads=1, tabu_length=tabu, alpha=10)
    assert one == sorted(one)
    for threads in (2, 5):
        assert data.hill_climb(threads=threads, tabu_length=tabu, alpha=10) == one


def test_lists_and_parent_limit():
    data = tarnlow.Dataset(chain())
    arcs = data.hill_climb(white_list=[("d", "a")], black_list=[("a", "b"), ("b", "a")])
    assert ("d", "a") in arcs
    assert ("a", "b") not in arcs and ("b", "a") not in arcs
    assert data.hill_climb(max_parents=0) == []
    assert data.hill_climb(start=[("c", "d")], max_iter=0) == [("c", "d")]
    limited = data.hill_climb(max_parents=1, tabu_length=5)
    assert max(sum(1 for _, c in limited if c == v) for v in "abcd") <= 1


def test_penalty_k():
    # AIC's and BIC's penalty per parameter: k = 0 leaves the log-likelihood,
    # AIC with BIC's ln(n) / 2 is BIC, a large k leaves no arc.
    frame = chain()
    data = tarnlow.Dataset(frame)
    assert data.hill_climb(score="bic", k=0) == data.hill_climb(score="loglik")
    assert data.hill_climb(score="aic", k=np.log(len(frame)) / 2) == data.hill_climb(score="bic")
    assert data.hill_climb(score="aic", k=1.0) == data.hill_climb(score="aic")
    assert data.hill_climb(score="bic", k=1e6) == []


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"white_list": [("a", "z")]}, KeyError, "unknown column"),
        ({"white_list": [("a", "b")], "black_list": [("a", "b")]}, ValueError, "both"),
        ({"white_list": [("a", "b"), ("b", "c"), ("c", "a")]}, ValueError, "cycle"),
        ({"white_list": [("a", "b"), ("b", "a")]}, ValueError, "both directions"),
        ({"score": "bde"}, ValueError, "score"),
        ({"max_parents": -1}, ValueError, "max_parents"),
        ({"alpha": 0}, ValueError, "alpha"),
        ({"score": "bic", "k": -1}, ValueError, "k must"),
        ({"score": "aic", "k": float("inf")}, ValueError, "k must"),
        ({"score": "bic", "k": True}, ValueError, "k must"),
        ({"score": "k2", "k": 1}, ValueError, "penalty"),
    ],
)
def test_bad_arguments(arguments, error, message):
    with pytest.raises(error, match=message):
        tarnlow.Dataset(chain()).hill_climb(**arguments)


@pytest.mark.parametrize("score", ["bdeu", "k2", "bic"])
def test_command_line_finds_the_same_arcs(tmp_path, score):
    program = os.environ.get("TARNLOW_SCORE_PROGRAM")
    if not program:
        pytest.skip("TARNLOW_SCORE_PROGRAM is not set: no tarnlow-score to compare with")
    frame = chain(seed=11, rows=3000)
    path = pathlib.Path(tmp_path) / "chain.csv"
    frame.astype(str).to_csv(path, index=False)
    out = subprocess.run(
        [program, str(path), "--search", "hc", "--alpha", "10", "--score", score],
        check=True, capture_output=True, text=True,
    ).stdout.splitlines()
    ours = tarnlow.Dataset(frame).hill_climb(alpha=10, score=score)
    assert sorted(tuple(line.split(",")) for line in out[1:]) == ours
    expected = network_score(tarnlow.Dataset(frame), ours, 10, score)
    assert float(out[0]) == pytest.approx(expected, rel=1e-12)


# The child sends 'ready' and then starts a search that takes far longer
# than the test (a chain of 400 noisy copies: hundreds of steps);
# interrupted, it says so at once.
INTERRUPTED = """
import sys, numpy as np, tarnlow
rng = np.random.default_rng(5)
x = rng.integers(0, 3, size=(20000, 400)).astype(np.int8)
for v in range(1, 400):
    keep = rng.random(20000) < 0.9
    x[keep, v] = x[keep, v - 1]
data = tarnlow.Dataset(np.asfortranarray(x))
print("ready", flush=True)
try:
    data.hill_climb(threads=int(sys.argv[1]))
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_the_search_at_once(threads):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(threads)],
                             stdout=subprocess.PIPE, text=True)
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
