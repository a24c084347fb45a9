"""parent_sets at the edges of its limits: more columns than any fixed
table of the glue holds, and a heap that fails mid-search, which must say
so in its message."""

import subprocess
import sys
import textwrap

import numpy as np

import tarnlow


def test_parent_sets_takes_more_than_4096_columns():
    rng = np.random.default_rng(0)
    wide = tarnlow.Dataset(rng.integers(0, 2, (3, 5000)), levels=[2] * 5000)
    cache = wide.parent_sets(max_parents=0)
    assert len(cache) == 5000
    assert cache[4999] == [(wide.score(4999, []), ())]


def test_a_heap_that_fails_mid_search_raises_out_of_memory():
    # The address space is capped a little above what the process holds, so
    # that the search's own allocations fail after the memory check passed:
    # at 5 parents the records of the sets of up to four take about 50 MB.
    script = textwrap.dedent(
        """
        import resource
        import numpy as np
        import tarnlow
        data = tarnlow.Dataset(np.random.default_rng(0).integers(0, 3, (2000, 40)))
        with open("/proc/self/status") as status:
            size = [int(l.split()[1]) * 1024 for l in status if l.startswith("VmSize")][0]
        hard = resource.getrlimit(resource.RLIMIT_AS)[1]
        resource.setrlimit(resource.RLIMIT_AS, (size + 20 * 2**20, hard))
        try:
            data.parent_sets(max_parents=5, threads=1)
        except MemoryError as error:
            print(repr(str(error)))
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout.strip() == "'out of memory'", done.stderr
