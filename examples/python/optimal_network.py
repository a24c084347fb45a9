"""The optimal network of the Titanic data, by exact structure learning.

Two steps, each on native threads: the parent-set cache (every column's
parent sets of at most two others that beat all their subsets, each scored
by BDeu), then the exact solver over that cache, which proves that no other
network of those sets scores higher. A cache written to a jkl file, by this
package or by another program, is solved the same way.

    python3 examples/python/optimal_network.py
"""

import io
import pathlib

import pandas as pd

import tarnlow

here = pathlib.Path(__file__).resolve().parent
data = tarnlow.Dataset(pd.read_csv(here.parent / "data" / "titanic.csv"))

# From the data: the arcs as (parent, child) pairs, sorted, and the score.
arcs, score = data.optimal_network(max_parents=2)
print(f"score {score:.6f}")
for parent, child in arcs:
    print(f"  {parent} -> {child}")

# From a cache: the same network, whether the cache comes from the data or
# from a jkl file.
cache = data.parent_sets(max_parents=2)
jkl = io.StringIO()
tarnlow.write_jkl(cache, jkl)
read = tarnlow.read_jkl(io.StringIO(jkl.getvalue()))
assert tarnlow.optimal_network(read) == (arcs, score)
print("the jkl file's cache gives the same network")
