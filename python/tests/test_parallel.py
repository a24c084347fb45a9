"""score_many on threads and on a Dask cluster of worker processes: the
same bits as one-by-one calls, in input order."""

import pickle

import numpy as np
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
