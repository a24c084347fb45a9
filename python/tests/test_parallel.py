"""score_many on threads and on a Dask cluster of worker processes: the
same bits as one-by-one calls, in input order."""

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


@pytest.fixture(params=["compiled gather", "NumPy gather"])
def gather(request, monkeypatch):
    # The package gathers with its compiled routine; a source checkout
    # without it gathers with NumPy. Both must give the same bits.
    if request.param == "NumPy gather":
        monkeypatch.setattr(tarnlow._dataset, "_gather_score", None)
        monkeypatch.setattr(tarnlow._dataset, "_gather_score_many", None)
    return request.param


@pytest.mark.parametrize("threads", [1, 2, 7, None])
def test_threads_give_the_bits_of_one_by_one_calls(random_families, gather, threads):
    data, families, one_by_one = random_families
    assert same_bits(data.score_many(families, alpha=2.5, threads=threads), one_by_one)
    assert same_bits(data.score_many(iter(families[:3]), alpha=2.5, threads=threads), one_by_one[:3])
    assert data.score_many([], threads=threads).shape == (0,)


def test_a_local_cluster_of_two_processes_gives_the_same_bits_in_order(random_families):
    distributed = pytest.importorskip("distributed")
    data, families, one_by_one = random_families
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        assert same_bits(data.score_many(families, alpha=2.5, client=client), one_by_one)
        # A bad family is refused before anything is sent.
        with pytest.raises(ValueError, match="named twice"):
            data.score_many([(0, [1, 1])], client=client)
