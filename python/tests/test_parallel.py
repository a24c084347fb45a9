"""score_many on threads and on a Dask cluster of worker processes: the
same bits as one-by-one calls, in input order."""

import pickle
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd
import pytest

import tarnlow


@pytest.fixture(scope="module")
def random_families():
    rng = np.random.default_rng(11)
    levels = rng.integers(1, 6, size=12)
    codes = rng.integers(0, levels, size=(3000, 12))
    data = tarnlow.Dataset(codes, levels=levels)
    families = []
    for _ in range(400):
        picked = rng.permutation(12)[: rng.integers(1, 6)].tolist()
        families.append((picked[0], picked[1:]))
    one_by_one = np.array([data.score(child, parents, alpha=2.5) for child, parents in families])
    return data, families, one_by_one


def same_bits(a, b):
    return a.dtype == b.dtype == np.float64 and np.array_equal(a.view(np.int64), b.view(np.int64))


@pytest.mark.parametrize("threads", [1, 2, 7, None])
def test_threads_give_the_bits_of_one_by_one_calls(random_families, threads):
    data, families, one_by_one = random_families
    assert same_bits(data.score_many(families, alpha=2.5, threads=threads), one_by_one)
    scores = data.score_many(iter(families[:3]), alpha=2.5, threads=threads)
    assert same_bits(scores, one_by_one[:3])
    assert data.score_many([], threads=threads).shape == (0,)


def test_python_threads_scoring_one_data_set_at_once_get_the_same_bits(random_families):
    # Dataset.score releases the interpreter's lock while it scores: calls
    # from many threads run at once on the one native table.
    data, families, one_by_one = random_families
    with ThreadPoolExecutor(max_workers=6) as pool:
        scores = list(pool.map(lambda f: data.score(f[0], f[1], alpha=2.5), families * 3))
    assert same_bits(np.array(scores), np.tile(one_by_one, 3))
    # Batches from several threads at once: one holds the worker pool, the
    # others score on their own threads meanwhile.
    with ThreadPoolExecutor(max_workers=3) as pool:
        batches = list(pool.map(lambda t: data.score_many(families, alpha=2.5, threads=t),
                                [4, 3, 2, 1, 4, 8]))
    assert all(same_bits(batch, one_by_one) for batch in batches)


def test_a_local_cluster_of_two_processes_gives_the_same_bits_in_order(random_families):
    distributed = pytest.importorskip("distributed")
    data, families, one_by_one = random_families
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        assert same_bits(data.score_many(families, alpha=2.5, client=client), one_by_one)
        # A bad family is refused before anything is sent.
        twice = r"family 0 \(child 0, parents \[1, 1\]\): .*named twice"
        with pytest.raises(ValueError, match=twice):
            data.score_many([(0, [1, 1])], client=client)
        # The codes go to the workers once per data set and client.
        scatter, sent = client.scatter, []
        client.scatter = lambda *args, **kwargs: sent.append(args) or scatter(*args, **kwargs)
        assert same_bits(data.score_many(families[:50], alpha=2.5, client=client), one_by_one[:50])
        assert same_bits(data.score_many(families[50:], alpha=2.5, client=client), one_by_one[50:])
        assert sent == []
        other = pickle.loads(pickle.dumps(data))  # a data set of its own
        assert same_bits(other.score_many(families, alpha=2.5, client=client), one_by_one)
        other.score_many(families[:3], alpha=2.5, client=client)
        assert len(sent) == 1


def test_a_fault_late_in_a_large_batch_names_its_family_on_any_thread_count(random_families):
    # The batch is resolved while the first families are already scored: a
    # fault found late still raises, naming the family, or leaves its NaN.
    data, families, one_by_one = random_families
    batch, expected = families * 5, np.tile(one_by_one, 5)
    child = batch[1500][0]
    batch[1500] = (child, [child])
    expected[1500] = np.nan
    message = rf"family 1500 \(child {child}, parents \[{child}\]\): the child {child} is among"
    for threads in (1, 8):
        with pytest.raises(ValueError, match=message):
            data.score_many(batch, alpha=2.5, threads=threads)
        assert same_bits(data.score_many(batch, alpha=2.5, threads=threads, errors="nan"), expected)


def test_codes_changed_after_coding_are_found_in_the_family_that_reads_them():
    rng = np.random.default_rng(3)
    codes = np.asfortranarray(rng.integers(0, 3, size=(5000, 4)).astype(np.int8))
    data = tarnlow.Dataset(codes, levels=[3] * 4)  # reads the columns in place
    families = [(c, [p]) for c in range(4) for p in range(4) if p != c] * 20
    expected = data.score_many(families)
    codes[4321, 2] = 7
    reads = np.array([2 in (c, p[0]) for c, p in families])
    expected[reads] = np.nan
    first = int(np.flatnonzero(reads)[0])
    child, (parent,) = families[first]
    message = (rf"family {first} \(child {child}, parents \[{parent}\]\): column 2 holds"
               r" code 7 in row 4321, outside 0 \.\.\. 2: its codes changed after coding")
    for threads in (1, 4):
        with pytest.raises(ValueError, match=message):
            data.score_many(families, threads=threads)
        assert same_bits(data.score_many(families, threads=threads, errors="nan"), expected)


def test_a_label_whose_comparison_changes_the_parents_does_not_upset_the_batch():
    # Looking a label up may run Python code: here it empties the list of
    # parents being resolved, and the batch must still end in a score or an
    # error, never in memory read or written out of place.
    parents: list = []

    class Label:
        def __hash__(self):
            return hash("a")

        def __eq__(self, other):
            parents.clear()
            return other == "a"

    frame = pd.DataFrame({"a": [0, 1, 1, 0], "b": [0, 1, 0, 0], "c": [1, 1, 0, 0]})
    data = tarnlow.Dataset(frame)
    parents.extend([Label(), "b"])
    families = [("c", ["a", "b"])] * 50 + [("c", parents)] + [("c", ["a", "b"])] * 50
    try:
        scores = data.score_many(families, threads=4)
    except (KeyError, ValueError, TypeError):
        return
    whole, alone = data.score("c", ["a", "b"]), data.score("c")
    assert scores[50] in (whole, alone)
    assert np.delete(scores, 50).tolist() == [whole] * 100
