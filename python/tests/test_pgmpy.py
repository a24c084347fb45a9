"""tarnlow.pgmpy.BDeu against a stand-in for pgmpy's StructureScore (pgmpy
itself is not needed): the base class's state names become the levels, and
local_score is the Dataset's score with the equivalent sample size."""

import importlib
import sys
import types

import pytest

import tarnlow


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
        return sum(self.local_score(v, p) for v, p in parents_of.items()) + self.structure_prior(parents_of)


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


def test_without_pgmpy_the_import_error_says_so(monkeypatch):
    monkeypatch.setitem(sys.modules, "pgmpy", None)
    monkeypatch.delitem(sys.modules, "tarnlow.pgmpy", raising=False)
    monkeypatch.delattr(tarnlow, "pgmpy", raising=False)
    with pytest.raises(ImportError, match="tarnlow.pgmpy needs pgmpy"):
        tarnlow.pgmpy.BDeu
