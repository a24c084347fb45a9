"""Dataset.score and score_many with score=: every name against the real
pgmpy 0.1.19 and 0.1.26-dev from the project's peers folder, each run in a
process of its own (the two cannot share one), on titanic and on generated
data with unobserved parent configurations; and the names and faults."""

import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile

import numpy as np
import pandas as pd
import pytest

import tarnlow
from conftest import ROOT

PEERS = ROOT.parent / "shared" / "peers"

# pgmpy's score classes and the name that follows each, per version: K2 lost
# its terms of unobserved configurations in 0.1.26 (state counts no longer
# reindexed), BDs had its own form in both, AIC came after 0.1.19.
VERSIONS = {
    "pgmpy-0.1.19": {"BDeuScore": "bdeu", "BDsScore": "bds", "K2Score": "k2", "BicScore": "bic"},
    "pgmpy-0.1.26-dev": {
        "BDeuScore": "bdeu", "BDsScore": "bds", "K2Score": "k2-pgmpy", "BicScore": "bic",
        "AICScore": "aic",
    },
}

# Run by the peer's interpreter: its local score of every family.
PEER_SCRIPT = """
import json, sys
import pandas as pd
import pgmpy.estimators as estimators
frame = pd.read_csv(sys.argv[1], dtype=str)
families = json.loads(sys.argv[2])
out = {}
for name in json.loads(sys.argv[3]):
    cls = getattr(estimators, name)
    score = cls(frame, equivalent_sample_size=3) if name.startswith("BD") else cls(frame)
    out[name] = [score.local_score(child, parents) for child, parents in families]
print(json.dumps(out))
"""


def generated(seed=29, num_obs=300):
    """Skewed codes, so that many parent configurations go unobserved; a
    four-level child of three parents of up to five levels."""
    rng = np.random.default_rng(seed)
    columns = {}
    for name, levels in (("a", 5), ("b", 4), ("c", 3), ("d", 4)):
        codes = np.minimum(rng.integers(0, levels, num_obs), rng.integers(0, levels, num_obs))
        columns[name] = [f"{name}{code}" for code in codes]
    return pd.DataFrame(columns)


def families_of(frame):
    names = list(frame.columns)
    out = []
    for child in names:
        others = [n for n in names if n != child]
        out.append((child, []))
        out.append((child, others[:1]))
        out.append((child, others[:2]))
        out.append((child, others))
    return out


def peer(tmp_path_factory, version):
    archive = PEERS / f"{version}.tar.gz"
    if not archive.is_file():
        pytest.skip(f"{archive} is absent: the scores are not compared with {version}")
    cache = os.environ.get("TARNLOW_PEER_CACHE")
    target = pathlib.Path(cache) if cache else tmp_path_factory.getbasetemp() / "peers"
    if not (target / version / "pgmpy" / "__init__.py").is_file():
        target.mkdir(parents=True, exist_ok=True)
        partial = target / f"partial-{version}-{os.getpid()}"
        with tarfile.open(archive) as tar:
            if hasattr(tarfile, "data_filter"):
                tar.extractall(partial, filter="data")
            else:
                tar.extractall(partial)
        try:
            (partial / version).rename(target / version)
        except OSError:  # another run placed it first
            pass
        finally:
            shutil.rmtree(partial, ignore_errors=True)
    return [str(target / version), str(PEERS / "stubs")]


@pytest.mark.parametrize("version", sorted(VERSIONS))
@pytest.mark.parametrize("data", ["titanic", "generated"])
def test_scores_are_pgmpys(tmp_path_factory, tmp_path, titanic, version, data):
    path = peer(tmp_path_factory, version)
    frame = titanic.astype(str) if data == "titanic" else generated()
    csv = tmp_path / "data.csv"
    frame.to_csv(csv, index=False)
    families = families_of(frame)
    names = VERSIONS[version]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    done = subprocess.run(
        [sys.executable, "-c", PEER_SCRIPT, str(csv), json.dumps(families), json.dumps(list(names))],
        env=env, capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stderr[-2000:]
    theirs = json.loads(done.stdout.strip().splitlines()[-1])
    dataset = tarnlow.Dataset(frame)
    for cls, name in names.items():
        ours = dataset.score_many(families, alpha=3.0, score=name)
        for family, mine, expected in zip(families, ours, theirs[cls]):
            assert mine == dataset.score(*family, alpha=3.0, score=name)
            assert math.isclose(mine, expected, rel_tol=1e-12), (cls, family, mine, expected)


def test_names_and_faults():
    d = tarnlow.Dataset(np.array([[0, 0], [0, 1], [1, 1], [1, 1]]))
    assert d.score(1, [0], score="bdeu") == d.score(1, [0])
    for bad in ("BIC", "bde", None):
        with pytest.raises(ValueError, match="score must be one of 'bdeu', 'bds'"):
            d.score(1, [0], score=bad)
    with pytest.raises(ValueError, match="alpha must be finite and positive"):
        d.score(1, [0], alpha=0.0, score="k2")
    with pytest.raises(ValueError, match=r"family 1 \(child 1, parents \[1\]\).*among its parents"):
        d.score_many([(1, [0]), (1, [1])], score="bic")
    scores = d.score_many([(1, [0]), (1, [1]), (7, [])], score="bic", errors="nan")
    assert scores[0] == d.score(1, [0], score="bic") and np.isnan(scores[1:]).all()
    with pytest.raises(ValueError, match="cluster scores 'bdeu' only"):
        d.score_many([(1, [0])], score="bic", client=object())
