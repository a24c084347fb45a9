"""parent_sets(client=) when workers die: a worker killed while it searches
its range of children (the range is searched again elsewhere, the same cache
comes back), the only worker killed with the only copy of the data, and a
cluster left with no worker, which fails the call in bounded time."""

import os
import signal
import threading
import time

import numpy as np
import pandas as pd
import pytest

import tarnlow
from tarnlow import _distributed

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({f"v{i}": pd.Categorical(rng.integers(0, 3, 8000)) for i in range(24)})
    return tarnlow.Dataset(frame)


def cluster(workers):
    return distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None
    )


def when_searching(client, act):
    """Runs `act(address)` on a thread as soon as a worker is running a task,
    with that worker's address; returns the thread and what it saw."""
    seen = {}

    def watch():
        pids = client.run(os.getpid)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            busy = [a for a, tasks in client.processing().items() if tasks]
            if busy:
                seen["address"], seen["pid"] = busy[0], pids.get(busy[0])
                act(busy[0], pids.get(busy[0]))
                return
            time.sleep(0.01)

    thread = threading.Thread(target=watch)
    thread.start()
    return thread, seen


def kill(address, pid):
    os.kill(pid, signal.SIGKILL)


def test_a_worker_killed_mid_search_gives_the_same_cache(data):
    expected = data.parent_sets(max_parents=3, threads=1)
    with cluster(4) as local, distributed.Client(local) as client:
        thread, seen = when_searching(client, kill)
        assert data.parent_sets(max_parents=3, client=client) == expected
        thread.join()
        assert seen["address"] not in client.nthreads()  # it did die during the call


def test_the_only_worker_lost_with_the_data_then_no_worker_at_all(data, monkeypatch):
    expected = data.parent_sets(max_parents=3, threads=1)
    with cluster(1) as local, distributed.Client(local) as client:
        # Its nanny starts another; the data is scattered to it again.
        thread, seen = when_searching(client, kill)
        assert data.parent_sets(max_parents=3, client=client) == expected
        thread.join()
        assert "pid" in seen
        # No worker comes back: the call fails once the wait for one ends.
        monkeypatch.setattr(_distributed, "NO_WORKER_SECONDS", 1.0)
        thread, seen = when_searching(client, lambda address, pid: local.scale(0))
        started = time.monotonic()
        with pytest.raises(RuntimeError, match="no worker"):
            data.parent_sets(max_parents=3, client=client)
        thread.join()
        assert time.monotonic() - started < 10
