"""Dataset.score with score= against the real pgmpy's own scores on 1,000
random families of each data set (a random child and 0 to 3 random parents,
a fixed seed): the largest relative difference per score and data set, and
how many families differ by more than 1e-12 relative. Run once, by hand.

    PYTHON python/bench/scores_pgmpy.py PGMPY_DIR STUBS_DIR CSV...

PGMPY_DIR holds an extracted pgmpy release (0.1.19 or 0.1.26-dev from the
project's peers folder), STUBS_DIR the peers' stubs/ (for 0.1.26, which
imports torch); each CSV is a data set whose cells are read as strings
(bench/parent_sets_data.R writes bnlearn's). The names that follow each of
pgmpy's classes are those of python/tests/test_local_scores.py.
"""

from __future__ import annotations

import math
import pathlib
import random
import sys


def main() -> None:
    pgmpy_dir, stubs, *csvs = sys.argv[1:]
    sys.path[:0] = [pgmpy_dir, stubs]
    import pandas as pd
    import pgmpy
    import pgmpy.estimators as estimators

    import tarnlow

    new = pgmpy.__version__ >= "0.1.26"
    names = {"BDeuScore": "bdeu", "BDsScore": "bds", "BicScore": "bic",
             "K2Score": "k2-pgmpy" if new else "k2"}
    if new:
        names["AICScore"] = "aic"
    rng = random.Random(29)
    print(f"pgmpy {pgmpy.__version__}")
    print(f"{'data':12s} {'score':10s} {'families':>8s} {'max rel diff':>12s} {'> 1e-12':>8s}")
    for csv in csvs:
        frame = pd.read_csv(csv, dtype=str)
        columns = list(frame.columns)
        families = []
        for _ in range(1000):
            chosen = rng.sample(columns, 1 + rng.randint(0, 3))
            families.append((chosen[0], chosen[1:]))
        data = tarnlow.Dataset(frame)
        for cls, name in names.items():
            score = getattr(estimators, cls)
            theirs = score(frame, equivalent_sample_size=1) if cls.startswith("BD") else score(frame)
            ours = data.score_many(families, alpha=1.0, score=name)
            worst, over = 0.0, 0
            for family, mine in zip(families, ours):
                expected = theirs.local_score(*family)
                relative = 0.0 if mine == expected else abs(mine - expected) / abs(expected)
                worst = max(worst, relative)
                over += relative > 1e-12
            print(f"{pathlib.Path(csv).stem:12s} {name:10s} {len(families):8d} {worst:12.2g}"
                  f" {over:8d}")


if __name__ == "__main__":
    main()
