"""A worked example for exact structure learners: data, its parent-set
cache, the jkl file that exact solvers read, and a solver on that file.

The data come from a known network, so that the learned one can be checked:
cloudy -> rain, cloudy -> sprinkler, rain -> wet, sprinkler -> wet. The
steps:

1. ``Dataset(frame)`` codes the columns once.
2. ``parent_sets(max_parents=2, score=...)`` keeps, for every column, each
   set of at most two others whose score beats the score of all its
   subsets (any other set can never be a best choice), scored by BDeu or
   by any other local score (here BIC).
3. ``write_jkl`` writes that cache in the jkl format, by name or (with
   ``names=False``) by column position for solvers that read ids.
4. A solver picks one kept set per column so that the graph is acyclic and
   the sum of the scores greatest: here ``tarnlow.optimal_network`` on the
   file read back; any exact solver that reads jkl files takes the same
   file.

The network found is the true one up to the direction of the arc between
cloudy and sprinkler, which no score of the data can tell (the two
directions are Markov equivalent); rain -> wet <- sprinkler is fixed.

    python3 examples/python/exact_learning.py
"""

import pathlib
import tempfile

import numpy as np
import pandas as pd

import tarnlow


def sprinkler_data(rows: int, seed: int = 7) -> pd.DataFrame:
    """Rows drawn from the sprinkler network, each column categorical."""
    rng = np.random.default_rng(seed)
    cloudy = rng.random(rows) < 0.5
    rain = rng.random(rows) < np.where(cloudy, 0.8, 0.2)
    sprinkler = rng.random(rows) < np.where(cloudy, 0.1, 0.5)
    wet = rng.random(rows) < np.select(
        [rain & sprinkler, rain | sprinkler], [0.99, 0.9], default=0.05
    )
    columns = {"cloudy": cloudy, "rain": rain, "sprinkler": sprinkler, "wet": wet}
    return pd.DataFrame(
        {
            name: pd.Categorical(np.where(v, "yes", "no"), ["no", "yes"])
            for name, v in columns.items()
        }
    )


def main() -> None:
    data = tarnlow.Dataset(sprinkler_data(5000))
    folder = pathlib.Path(tempfile.mkdtemp())
    for score in ("bdeu", "bic"):
        # Step 2: the cache; to_frame() shows one row per kept set.
        cache = data.parent_sets(max_parents=2, score=score)
        print(f"{score}: {sum(map(len, cache.values()))} kept parent sets")
        print(cache.to_frame().head(4).to_string(index=False))
        # Step 3: the file an exact solver reads.
        path = folder / f"sprinkler-{score}.jkl"
        tarnlow.write_jkl(cache, path)
        # Step 4: the solver, on the file read back.
        arcs, total = tarnlow.optimal_network(tarnlow.read_jkl(path))
        print(f"{score}: optimal network, score {total:.4f}")
        for parent, child in arcs:
            print(f"  {parent} -> {child}")
        # The network's score is the sum of its families' scores, each the
        # score Dataset.score gives that family.
        parents = {child: [p for p, c in arcs if c == child] for child in data.columns}
        alone = sum(
            data.score(child, sorted(ps, key=list(data.columns).index), score=score)
            if score != "bdeu"
            else data.score(child, sorted(ps, key=list(data.columns).index), accurate=True)
            for child, ps in parents.items()
        )
        assert abs(alone - total) <= 1e-9 * abs(total)
        skeleton = {frozenset(arc) for arc in arcs}
        assert skeleton == {
            frozenset(pair)
            for pair in (("cloudy", "rain"), ("cloudy", "sprinkler"), ("rain", "wet"),
                         ("sprinkler", "wet"))
        }
        assert ("rain", "wet") in arcs and ("sprinkler", "wet") in arcs
    print("both networks are the true one's equivalence class")


if __name__ == "__main__":
    main()
