"""tarnlow.pgmpy.BDeu, first against a stand-in for pgmpy's StructureScore
(pgmpy itself is not needed): the base class's state names become the
levels, local_score is the Dataset's score with the equivalent sample size,
and rows with missing values are left out by pgmpy's documented rule. Then
against the real pgmpy 0.1.19 from the project's peers folder: the same
local scores as its BDeuScore, with and without missing values, and the same
HillClimbSearch results."""

import importlib
import math
import os
import pathlib
import pickle
import shutil
import sys
import tarfile
import types
import uuid

import numpy as np
import pandas as pd
import pytest

import tarnlow
from conftest import ROOT

PEERS = ROOT.parent / "shared" / "peers"
PGMPY = "pgmpy-0.1.19"
PGMPY_NEEDS = ["python3-networkx", "python3-scipy", "python3-pandas", "python3-statsmodels",
               "python3-sklearn", "python3-pyparsing", "python3-tqdm", "python3-joblib"]


class StructureScore:
    """The documented parts of pgmpy's base class that BDeu relies on."""

    def __init__(self, data, state_names=None, **kwargs):
        self.data = data
        self.variables = list(data.columns)
        given = state_names or {}
        self.state_names = {
            v: list(given[v]) if v in given else sorted(data[v].dropna().unique())
            for v in self.variables
        }

    def structure_prior(self, model):
        return 0.0

    def score(self, parents_of):
        total = sum(self.local_score(v, p) for v, p in parents_of.items())
        return total + self.structure_prior(parents_of)


@pytest.fixture
def adapter(monkeypatch):
    estimators = types.ModuleType("pgmpy.estimators")
    estimators.StructureScore = StructureScore
    package = types.ModuleType("pgmpy")
    package.estimators = estimators
    monkeypatch.setitem(sys.modules, "pgmpy", package)
    monkeypatch.setitem(sys.modules, "pgmpy.estimators", estimators)
    monkeypatch.delitem(sys.modules, "tarnlow.pgmpy", raising=False)
    monkeypatch.delattr(tarnlow, "pgmpy", raising=False)
    yield importlib.import_module("tarnlow.pgmpy")
    sys.modules.pop("tarnlow.pgmpy", None)
    vars(tarnlow).pop("pgmpy", None)


def with_missing(frame, rng, rate, columns):
    """`frame` with about `rate` of the values of `columns` missing."""
    frame = frame.copy()
    for name in columns:
        frame[name] = frame[name].astype(object)
        frame.loc[rng.random(len(frame)) < rate, name] = np.nan if name != "Class" else None
    return frame


def test_local_scores_are_the_dataset_scores(adapter, titanic):
    score = tarnlow.pgmpy.BDeu(titanic)
    assert isinstance(score, StructureScore) and score.equivalent_sample_size == 10
    data = tarnlow.Dataset(titanic)
    expected = data.score("Survived", ["Class", "Sex", "Age"], alpha=10)
    assert score.local_score("Survived", ("Class", "Sex", "Age")) == expected
    model = {"Survived": ["Sex"], "Sex": [], "Class": ["Sex"], "Age": []}
    total = sum(data.score(v, p, alpha=10) for v, p in model.items())
    assert score.score(model) == total
    with pytest.raises(ValueError, match="among its parents"):
        score.local_score("Sex", ["Sex"])


def test_state_names_are_the_levels(adapter, titanic):
    states = {"Age": ["Adult", "Child", "Unborn"]}
    score = adapter.BDeu(titanic, equivalent_sample_size=4, state_names=states)
    assert score.dataset.levels == (4, 2, 3, 2)
    data = tarnlow.Dataset(titanic, levels=states)
    assert score.local_score("Survived", ["Age"]) == data.score("Survived", ["Age"], alpha=4)


@pytest.mark.parametrize("complete_samples_only", [True, False])
@pytest.mark.parametrize("cached_codes", [2**25, 1], ids=["cached", "evicted"])
def test_rows_with_missing_values_are_left_out_as_pgmpy_documents(
    adapter, titanic, monkeypatch, complete_samples_only, cached_codes
):
    # Expected: a Dataset of the rows pandas keeps, with the levels of the
    # whole data; a budget of one code evicts a subset on every new one.
    monkeypatch.setattr(adapter, "_CACHED_CODES", cached_codes)
    rng = np.random.default_rng(5)
    # Cabin's codes are 16 bits wide, the others' 8.
    frame = titanic.assign(Cabin=np.arange(len(titanic)) % 150)
    frame = with_missing(frame, rng, 0.05, ["Class", "Sex", "Age", "Cabin"])
    frame.loc[3, "Survived"] = np.nan
    score = adapter.BDeu(frame, equivalent_sample_size=3,
                         complete_samples_only=complete_samples_only)
    levels = {name: sorted(frame[name].dropna().unique()) for name in frame.columns}
    families = [("Survived", ["Class", "Sex", "Age"]), ("Survived", []), ("Age", ["Sex"]),
                ("Class", []), ("Sex", ["Class", "Survived"]), ("Age", ["Sex"]), ("Class", []),
                ("Cabin", ["Sex"]), ("Survived", ["Cabin", "Age"])]
    for child, parents in families:
        kept = frame.dropna() if complete_samples_only else frame.dropna(subset=[child, *parents])
        expected = tarnlow.Dataset(kept, levels=levels).score(child, parents, alpha=3)
        assert score.local_score(child, parents) == expected, (child, parents)


def test_later_settings_and_pickled_copies_score_the_same(adapter, titanic):
    # pgmpy's scores read equivalent_sample_size and complete_samples_only
    # at each call.
    frame = with_missing(titanic, np.random.default_rng(8), 0.05, ["Sex", "Age"])
    built = adapter.BDeu(frame, equivalent_sample_size=3, complete_samples_only=False)
    changed = adapter.BDeu(frame, equivalent_sample_size=1)
    changed.complete_samples_only, changed.equivalent_sample_size = False, 3
    families = [("Survived", ["Sex", "Age"]), ("Age", ["Class"]), ("Class", [])]
    expected = [built.local_score(child, parents) for child, parents in families]
    for score in (changed, pickle.loads(pickle.dumps(built))):
        assert [score.local_score(child, parents) for child, parents in families] == expected
    with pytest.raises(ValueError, match="finite and positive"):
        changed.equivalent_sample_size = -1


PARTIAL = {"complete_samples_only": False}


@pytest.mark.parametrize(
    "arguments, family, error, message",
    [
        ({"equivalent_sample_size": 0}, None, ValueError, "finite and positive, got 0"),
        ({"equivalent_sample_size": math.inf}, None, ValueError, "finite and positive"),
        ({"equivalent_sample_size": True}, None, TypeError, "must be a real number, got True"),
        ({"equivalent_sample_size": "10"}, None, TypeError, "must be a real number"),
        ({}, ("Sex", ["Sex"]), ValueError, "the child 'Sex' is among its parents"),
        ({}, ("Sex", ["Age", "Age"]), ValueError, "parent 'Age' is named twice"),
        ({}, ("Sex", ["age"]), KeyError, "'age'"),
        # Families that touch the missing Sex: scored on a subset of the rows.
        (PARTIAL, ("Sex", ["Age", "Sex"]), ValueError, "the child 'Sex' is among its parents"),
        (PARTIAL, ("Age", ["Sex", "Class", "Sex"]), ValueError, "parent 'Sex' is named twice"),
        (PARTIAL, ("Sex", ["age"]), KeyError, "no column named 'age'"),
        (PARTIAL, ("sex", ["Age"]), KeyError, "no column named 'sex'"),
        ({}, ("Sex", ["Gone"]), ValueError, "'Gone' has no states: all its values are missing"),
        (PARTIAL, ("Gone", []), ValueError, "'Gone' has no states"),
        ({"state_names": {"Sex": ["Male"]}}, None, ValueError, "'Female' in row 35, which is not"),
    ],
)
def test_bad_arguments_and_families_name_the_fault(
    adapter, titanic, arguments, family, error, message
):
    frame = titanic.assign(Gone=np.nan)
    frame.loc[0, "Sex"] = np.nan
    with pytest.raises(error, match=message):
        adapter.BDeu(frame, **arguments).local_score(*family)  # no family: refused at once


def test_without_pgmpy_the_import_error_says_so(monkeypatch):
    monkeypatch.setitem(sys.modules, "pgmpy", None)
    monkeypatch.delitem(sys.modules, "tarnlow.pgmpy", raising=False)
    monkeypatch.delattr(tarnlow, "pgmpy", raising=False)
    with pytest.raises(ImportError, match="tarnlow.pgmpy needs pgmpy"):
        tarnlow.pgmpy.BDeu


# The real pgmpy -------------------------------------------------------------


def unpack(archive, target):
    """Extracts `archive` into `target` once: into a folder of its own first,
    renamed into place, so that a run cut short leaves no partial copy."""
    if (target / PGMPY / "pgmpy" / "__init__.py").is_file():
        return
    target.mkdir(parents=True, exist_ok=True)
    partial = target / f"partial-{uuid.uuid4().hex}"
    with tarfile.open(archive) as tar:
        if hasattr(tarfile, "data_filter"):
            tar.extractall(partial, filter="data")
        else:
            tar.extractall(partial)
    try:
        (partial / PGMPY).rename(target / PGMPY)
    except OSError:  # another run placed it first
        pass
    finally:
        shutil.rmtree(partial, ignore_errors=True)


@pytest.fixture(scope="session")
def pgmpy_estimators(tmp_path_factory):
    archive = PEERS / f"{PGMPY}.tar.gz"
    if not archive.is_file():
        pytest.skip(f"{archive} is absent: tarnlow.pgmpy is not compared with the real pgmpy")
    cache = os.environ.get("TARNLOW_PEER_CACHE")
    target = pathlib.Path(cache) if cache else tmp_path_factory.mktemp("peers")
    unpack(archive, target)
    sys.path.insert(0, str(target / PGMPY))
    try:
        estimators = importlib.import_module("pgmpy.estimators")
    except ImportError as error:
        pytest.fail(f"pgmpy from {archive} does not import ({error}); it needs Debian's"
                    f" {' '.join(PGMPY_NEEDS)}")
    assert pathlib.Path(estimators.__file__).is_relative_to(target / PGMPY)
    return estimators


@pytest.fixture
def real(pgmpy_estimators):
    """tarnlow.pgmpy imported over the real pgmpy, and pgmpy's estimators."""
    sys.modules.pop("tarnlow.pgmpy", None)
    vars(tarnlow).pop("pgmpy", None)
    return importlib.import_module("tarnlow.pgmpy"), pgmpy_estimators


def generated(rng, num_obs, levels):
    """Data where each variable copies the one before it (modulo its level
    count) 60% of the time: dependent enough for searches to find arcs.
    Even columns hold strings, odd ones integers."""
    columns = {}
    previous = rng.integers(0, levels[0], num_obs)
    for v, count in enumerate(levels):
        copies = rng.random(num_obs) < 0.6
        values = np.where(copies, previous % count, rng.integers(0, count, num_obs))
        columns["ab"[v % 2] + str(v)] = (
            [f"s{x}" for x in values] if v % 2 == 0 else values
        )
        previous = values
    return pd.DataFrame(columns)


def relative_difference(a, b):
    return abs(a - b) / max(abs(b), 1e-300) if a != b else 0.0


@pytest.mark.parametrize(
    "rate, complete_samples_only, size, all_missing",
    [
        (0.0, True, 10, False),
        (0.0, False, 1, False),
        (0.08, True, 10, False),
        (0.08, False, 10, False),
        (0.08, False, 0.5, False),
        (0.02, True, 1, True),
        (0.08, False, 10, True),
    ],
)
def test_local_scores_are_pgmpys(real, rate, complete_samples_only, size, all_missing):
    adapter, estimators = real
    rng = np.random.default_rng(int(rate * 100) + 3 * complete_samples_only + int(size))
    frame = generated(rng, 400, [2, 3, 4, 2, 3, 5])
    frame = with_missing(frame, rng, rate, list(frame.columns)[1:5])
    if all_missing:
        frame["gone"] = np.nan
    # pgmpy takes a categorical's observed values as its states, not its categories.
    frame["b5"] = pd.Categorical(frame["b5"], categories=[9, *range(5)])
    # An unobserved state of its own for one variable, and one given in order.
    states = {"a0": ["s0", "s1", "never"], "b3": [1, 0]}
    arguments = dict(equivalent_sample_size=size, state_names=states,
                     complete_samples_only=complete_samples_only)
    ours, theirs = adapter.BDeu(frame, **arguments), estimators.BDeuScore(frame, **arguments)
    names = [c for c in frame.columns if c != "gone"]
    for _ in range(40):
        family = list(rng.permutation(len(names))[: rng.integers(1, 5)])
        child, parents = names[family[0]], [names[p] for p in family[1:]]
        expected = theirs.local_score(child, parents)
        # No rows at all: pgmpy's 0 against the library's sum of terms that cancel.
        assert ours.local_score(child, parents) == pytest.approx(expected, rel=1e-9, abs=1e-9), (
            child, parents)
    if all_missing:
        with pytest.raises(ValueError, match="'gone' has no states"):
            ours.local_score(names[0], ["gone"])


def test_one_missing_sex_in_titanic(real, titanic):
    adapter, estimators = real
    frame = titanic.copy()
    frame.loc[0, "Sex"] = np.nan
    for complete_samples_only, printed in [(True, -1379.1863), (False, -1379.9340)]:
        ours = adapter.BDeu(frame, complete_samples_only=complete_samples_only)
        theirs = estimators.BDeuScore(frame, complete_samples_only=complete_samples_only)
        value = ours.local_score("Survived", ["Age"])
        assert round(value, 4) == printed
        assert relative_difference(value, theirs.local_score("Survived", ["Age"])) <= 1e-9


def titanic_with_missing(titanic):
    return with_missing(titanic, np.random.default_rng(11), 0.03, ["Sex", "Age"])


@pytest.mark.parametrize("complete_samples_only", [True, False])
@pytest.mark.parametrize(
    "data",
    [
        lambda titanic: titanic,
        titanic_with_missing,
        lambda titanic: with_missing(generated(np.random.default_rng(2), 1500, [3, 2, 3, 4, 2]),
                                     np.random.default_rng(7), 0.04, ["a0", "b1", "b3"]),
    ],
    ids=["titanic", "titanic-missing", "generated-missing"],
)
def test_hill_climbing_finds_pgmpys_model(real, titanic, data, complete_samples_only):
    # The search keeps to an order of the variables (no arc from a later one
    # to an earlier one). A free search meets moves of equal gain (an arc and
    # its reverse, on complete data), and picks among them by the last bits of
    # the scores and by the order of a set, which changes from run to run.
    adapter, estimators = real
    frame = data(titanic)
    names = list(frame.columns)
    black_list = [(b, a) for i, a in enumerate(names) for b in names[i + 1:]]
    models = []
    for score in (adapter.BDeu, estimators.BDeuScore):
        scoring = score(frame, equivalent_sample_size=5,
                        complete_samples_only=complete_samples_only)
        model = estimators.HillClimbSearch(frame).estimate(
            scoring_method=scoring, black_list=black_list, show_progress=False
        )
        models.append(sorted(model.edges(), key=repr))
    assert models[0] == models[1] and models[0]
