"""Dataset.parent_sets against a brute-force enumeration over Dataset.score
with the subset rule, bit for bit; threads and a Dask cluster against one
thread; the jkl file round trip (its faults: test_jkl.py)."""

import io
import itertools

import numpy as np
import pandas as pd
import pytest

import tarnlow
from tarnlow import _parent_sets


def frame(seed, rows, levels, unobserved=0, copy_of=None):
    """Random categorical columns; the last `unobserved` levels of each
    column never occur; column `copy_of[1]` repeats column `copy_of[0]`."""
    rng = np.random.default_rng(seed)
    columns = {}
    for v, count in enumerate(levels):
        codes = rng.integers(0, max(1, count - unobserved), rows)
        if copy_of and v == copy_of[1]:
            codes = np.asarray(columns[f"v{copy_of[0]}"].codes) % count
        columns[f"v{v}"] = pd.Categorical.from_codes(codes, [f"l{i}" for i in range(count)])
    return pd.DataFrame(columns)


def brute_force(data, max_parents, alpha, score="bdeu"):
    """Every family scored by Dataset.score(accurate=True), or by `score`
    (parents in column order), kept when strictly better than each proper
    subset."""
    names = data.columns
    cache = {}
    for child in names:
        others = [n for n in names if n != child]
        scores = {}
        for size in range(max_parents + 1):
            for parents in itertools.combinations(others, size):
                if score == "bdeu":
                    scores[parents] = data.score(child, list(parents), alpha, accurate=True)
                else:
                    scores[parents] = data.score(child, list(parents), alpha, score=score)
        kept = [
            (score, parents)
            for parents, score in scores.items()
            if all(
                score > scores[sub]
                for s in range(len(parents))
                for sub in itertools.combinations(parents, s)
            )
        ]
        cache[child] = kept
    return cache


def bits(cache):
    """The cache with each score as its exact bits, each child's sets in
    their given order."""
    return {child: [(float(s).hex(), p) for s, p in kept] for child, kept in cache.items()}


SHAPES = [
    # seed, rows, levels, unobserved, copy_of, max_parents, alpha
    (1, 60, (2, 3, 4, 2, 3), 1, None, 4, 2.5),
    (2, 200, (3, 2, 2, 5, 2, 3), 0, (0, 4), 3, 1.0),
    (3, 9, (2, 2, 3, 2), 0, None, 2, 0.25),
    (4, 500, (2, 2, 2, 2, 2, 2, 2), 0, (1, 2), 2, 10.0),
]


@pytest.mark.parametrize("seed,rows,levels,unobserved,copy_of,max_parents,alpha", SHAPES)
def test_the_cache_is_the_brute_force_enumeration_bit_for_bit(
    seed, rows, levels, unobserved, copy_of, max_parents, alpha
):
    data = tarnlow.Dataset(frame(seed, rows, levels, unobserved, copy_of))
    cache = data.parent_sets(max_parents=max_parents, alpha=alpha, threads=1)
    expected = brute_force(data, max_parents, alpha)
    assert list(cache) == list(data.columns)
    for child in data.columns:
        scores = [s for s, _ in cache[child]]
        assert scores == sorted(scores, reverse=True)
        assert sorted(bits(cache)[child]) == sorted(bits(expected)[child])


@pytest.mark.parametrize(
    "score", ["bds", "bds-bnlearn", "bdj", "k2", "k2-pgmpy", "loglik", "aic", "bic"]
)
def test_every_score_caches_the_brute_force_enumeration(score):
    # Few rows over many configurations (the bounds skip there) and more.
    shapes = ((8, 14, (3, 3, 3, 3, 3, 2), 3), (9, 300, (2, 4, 3, 2), 3))
    for seed, rows, levels, max_parents in shapes:
        data = tarnlow.Dataset(frame(seed, rows, levels))
        cache = data.parent_sets(max_parents=max_parents, alpha=2.0, threads=3, score=score)
        expected = brute_force(data, max_parents, 2.0, score)
        for child in data.columns:
            assert sorted(bits(cache)[child]) == sorted(bits(expected)[child])
    out = io.StringIO()
    written = data.write_jkl(out, max_parents=2, score=score)
    assert bits(tarnlow.read_jkl(io.StringIO(out.getvalue()))) == bits(written)
    assert bits(written) == bits(data.parent_sets(max_parents=2, score=score))
    with pytest.raises(ValueError, match="score must be one of"):
        data.parent_sets(max_parents=1, score="bde")


def test_threads_and_a_local_cluster_give_the_same_cache():
    data = tarnlow.Dataset(frame(5, 400, (2, 3, 2, 4, 2, 3, 2, 2), 1))
    one = bits(data.parent_sets(max_parents=3, alpha=3.0, threads=1))
    bic = bits(data.parent_sets(max_parents=3, threads=1, score="bic"))
    aic = bits(data.parent_sets(max_parents=3, threads=1, score="aic", k=0.5))
    for threads in (2, 7, None):
        assert bits(data.parent_sets(max_parents=3, alpha=3.0, threads=threads)) == one
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=3, threads_per_worker=2, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        assert bits(data.parent_sets(max_parents=3, alpha=3.0, client=client)) == one
        assert bits(data.parent_sets(max_parents=3, client=client, score="bic")) == bic
        assert bits(data.parent_sets(max_parents=3, client=client, score="aic", k=0.5)) == aic


def test_the_jkl_file_reads_back_to_the_same_cache(tmp_path):
    data = tarnlow.Dataset(frame(6, 300, (3, 2, 4, 2, 3), 0, (0, 3)))
    cache = data.parent_sets(max_parents=2, alpha=1.5)
    path = tmp_path / "cache.jkl"
    tarnlow.write_jkl(cache, path)
    assert bits(tarnlow.read_jkl(path)) == bits(cache)
    text = io.StringIO()
    tarnlow.write_jkl(cache, text)
    assert text.getvalue() == path.read_text()
    lines = text.getvalue().splitlines()
    assert lines[0] == "5" and lines[1] == f"v0 {len(cache['v0'])}"
    score, parents = cache["v0"][0]
    assert lines[2] == " ".join([f"{score:.17g}", str(len(parents)), *parents])
    assert bits(tarnlow.read_jkl(io.StringIO(text.getvalue()))) == bits(cache)


def test_bad_arguments_raise_before_any_work(monkeypatch):
    data = tarnlow.Dataset(frame(7, 20, (2, 3, 2)))
    for max_parents in (-1, 3, 1.0, True):
        with pytest.raises(ValueError, match="max_parents must be an integer from 0 to 2"):
            data.parent_sets(max_parents=max_parents)
    with pytest.raises(TypeError, match="alpha must be a real number"):
        data.parent_sets(max_parents=2, alpha="1")
    with pytest.raises(ValueError, match="alpha must be finite and positive"):
        data.parent_sets(max_parents=2, alpha=0.0)
    with pytest.raises(ValueError, match="alpha 1e-323 is too small"):
        data.parent_sets(max_parents=2, alpha=1e-323)
    with pytest.raises(ValueError, match="threads must be a positive integer"):
        data.parent_sets(max_parents=2, threads=0)
    missing = frame(7, 20, (2, 3, 2)).astype(object)
    missing.iloc[4, 1] = None
    with pytest.raises(ValueError, match="v1"):
        tarnlow.Dataset(missing).parent_sets(max_parents=2)
    wide = tarnlow.Dataset(np.zeros((2, 3), dtype=np.int32), levels=[2000, 2000, 2000])
    with pytest.raises(ValueError, match="above 2\\^31 - 1"):
        wide.parent_sets(max_parents=2)
    monkeypatch.setattr(_parent_sets, "available_memory", lambda: 100)
    with pytest.raises(MemoryError, match="more than the 100 bytes"):
        data.parent_sets(max_parents=2)


def test_the_accurate_score_takes_a_bool_and_bdeu_alone():
    data = tarnlow.Dataset(frame(7, 20, (2, 3, 2)))
    with pytest.raises(TypeError, match="accurate must be True or False"):
        data.score("v0", ["v1"], accurate=1)
    with pytest.raises(ValueError, match="accurate applies to score='bdeu' alone"):
        data.score("v0", ["v1"], score="bic", accurate=True)
    # A bad family fails as it does with the defined order.
    for bad in (("v0", ["v0"]), ("v9", [])):
        with pytest.raises((KeyError, ValueError)) as defined:
            data.score(*bad)
        with pytest.raises(defined.type, match=str(defined.value)[:20]):
            data.score(*bad, accurate=True)


def test_progress_reports_every_set_and_can_stop_the_search(capsys):
    data = tarnlow.Dataset(frame(8, 300, (2, 3, 2, 4, 2, 3)))
    plain = bits(data.parent_sets(max_parents=3, threads=2))
    calls = []
    cache = data.parent_sets(max_parents=3, threads=2, progress=lambda d, t: calls.append((d, t)))
    assert bits(cache) == plain
    done = [d for d, _ in calls]
    totals = {t for _, t in calls}
    assert len(totals) == 1 and done == sorted(done) and done[-1] == totals.pop() > 0

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop(done)

    with pytest.raises(Stop):
        data.parent_sets(max_parents=3, progress=stop)
    data.parent_sets(max_parents=3, progress=True)
    line = capsys.readouterr().err
    assert line.startswith("\rparent sets: ")
    assert line.endswith(f"100% of {done[-1]} sets of columns\n")
    with pytest.raises(TypeError, match="progress must be True, False, None or a callable"):
        data.parent_sets(max_parents=1, progress="yes")
    with pytest.raises(ValueError, match="not one on a cluster"):
        data.parent_sets(max_parents=1, progress=True, client=object())


def test_the_cache_is_a_dict_with_a_table_of_its_sets():
    data = tarnlow.Dataset(frame(9, 200, (2, 3, 2, 3)))
    cache = data.parent_sets(max_parents=2)
    assert type(cache) is not dict and isinstance(cache, dict)
    table = cache.to_frame()
    assert list(table.columns) == ["child", "score", "parents", "size"]
    expected = [(c, s, p, len(p)) for c, kept in cache.items() for s, p in kept]
    assert list(table.itertuples(index=False, name=None)) == expected
    assert dict(cache) == cache and len(table) == sum(map(len, cache.values()))
