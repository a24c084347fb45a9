"""tarnlow.pgmpy's scores, first against stand-ins for pgmpy's
StructureScore in both of its constructors (pgmpy itself is not needed):
the base class's state names become the levels, local_score is the
Dataset's score with the equivalent sample size, and rows with missing
values are left out by each version's documented rule. Then against the real
pgmpy 0.1.19 and 0.1.26 from the project's peers folder, and a pgmpy
installed here if there is one: the same local scores as its BDeuScore, with
and without missing values and weights, and the same HillClimbSearch
results."""

import importlib
import importlib.util
import inspect
import math
import os
import pathlib
import pickle
import shutil
import subprocess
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
# Each pgmpy of the peers folder, and the folders put on the path with it.
PGMPYS = {"0.1.19": ("pgmpy-0.1.19",), "0.1.26": ("pgmpy-0.1.26-dev", "stubs")}
PGMPY_NEEDS = ["python3-networkx", "python3-scipy", "python3-pandas", "python3-statsmodels",
               "python3-sklearn", "python3-pyparsing", "python3-tqdm", "python3-joblib"]


def state_names_of(data, given):
    return {
        v: list(given[v]) if v in given else sorted(data[v].dropna().unique())
        for v in data.columns
    }


class StructureScore:
    """The documented parts of pgmpy's base class that the scores rely on,
    with the constructor of pgmpy 0.1.25 and later."""

    def __init__(self, data, state_names=None):
        self.data = data
        self.variables = list(data.columns)
        self.state_names = state_names_of(data, state_names or {})

    def structure_prior(self, model):
        return 0.0

    def score(self, parents_of):
        total = sum(self.local_score(v, p) for v, p in parents_of.items())
        return total + self.structure_prior(parents_of)


class KeywordStructureScore(StructureScore):
    """The same with the constructor of pgmpy before 0.1.25."""

    def __init__(self, data, state_names=None, complete_samples_only=True):
        super().__init__(data, state_names)
        self.complete_samples_only = complete_samples_only


def forget_adapter():
    # The search module holds the pgmpy it was imported with.
    sys.modules.pop("tarnlow.pgmpy", None)
    sys.modules.pop("tarnlow._pgmpy_search", None)
    vars(tarnlow).pop("pgmpy", None)


@pytest.fixture
def stand_in(monkeypatch):
    """Imports tarnlow.pgmpy over a stand-in pgmpy whose StructureScore is
    the one given."""

    def load(base):
        estimators = types.ModuleType("pgmpy.estimators")
        estimators.StructureScore = base
        # Names the search module imports; these tests do not search.
        estimators.HillClimbSearch = type("HillClimbSearch", (), {})
        graphs = types.ModuleType("pgmpy.base")
        graphs.DAG = type("DAG", (), {})
        package = types.ModuleType("pgmpy")
        package.estimators, package.base = estimators, graphs
        monkeypatch.setitem(sys.modules, "pgmpy", package)
        monkeypatch.setitem(sys.modules, "pgmpy.estimators", estimators)
        monkeypatch.setitem(sys.modules, "pgmpy.base", graphs)
        forget_adapter()
        return importlib.import_module("tarnlow.pgmpy")

    yield load
    forget_adapter()


@pytest.fixture
def adapter(stand_in):
    return stand_in(KeywordStructureScore)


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


# None: no keyword, as pgmpy 0.1.25 and later take none.
@pytest.mark.parametrize(
    "base, complete_samples_only",
    [(KeywordStructureScore, True), (KeywordStructureScore, False), (StructureScore, None)],
    ids=["complete-only", "family", "no-keyword"],
)
@pytest.mark.parametrize("cached_codes", [2**25, 1], ids=["cached", "evicted"])
def test_rows_with_missing_values_are_left_out_as_pgmpy_documents(
    stand_in, titanic, monkeypatch, base, complete_samples_only, cached_codes
):
    # Expected: a Dataset of the rows pandas keeps, with the levels of the
    # whole data; a budget of one code evicts a subset on every new one.
    adapter = stand_in(base)
    monkeypatch.setattr(adapter, "_CACHED_CODES", cached_codes)
    rng = np.random.default_rng(5)
    # Cabin's codes are 16 bits wide, the others' 8.
    frame = titanic.assign(Cabin=np.arange(len(titanic)) % 150)
    frame = with_missing(frame, rng, 0.05, ["Class", "Sex", "Age", "Cabin"])
    frame.loc[3, "Survived"] = np.nan
    rule = {} if complete_samples_only is None else {"complete_samples_only": complete_samples_only}
    score = adapter.BDeu(frame, equivalent_sample_size=3, **rule)
    levels = {name: sorted(frame[name].dropna().unique()) for name in frame.columns}
    families = [("Survived", ["Class", "Sex", "Age"]), ("Survived", []), ("Age", ["Sex"]),
                ("Class", []), ("Sex", ["Class", "Survived"]), ("Age", ["Sex"]), ("Class", []),
                ("Cabin", ["Sex"]), ("Survived", ["Cabin", "Age"])]
    for child, parents in families:
        family_rows = frame.dropna(subset=[child, *parents])
        kept = frame.dropna() if complete_samples_only else family_rows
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


def test_weights_repeat_rows_and_a_constructor_without_the_keyword_refuses_it(
    stand_in, titanic
):
    adapter = stand_in(StructureScore)
    frame = with_missing(titanic, np.random.default_rng(4), 0.05, ["Age"])
    weights = np.random.default_rng(6).integers(0, 4, len(frame))
    weighted = adapter.BDeu(frame.assign(_weight=weights), weighted=True)
    repeated = frame.loc[frame.index.repeat(weights)]
    levels = {name: sorted(frame[name].dropna().unique()) for name in frame.columns}
    assert weighted.dataset.columns == tuple(frame.columns)
    for child, parents in [("Survived", ["Age", "Sex"]), ("Class", ["Sex"])]:
        kept = repeated.dropna(subset=[child, *parents])
        expected = tarnlow.Dataset(kept, levels=levels).score(child, parents, alpha=10)
        assert weighted.local_score(child, parents) == expected
    # Unweighted, _weight is a variable like any other, as in pgmpy.
    assert "_weight" in adapter.BDeu(frame.assign(_weight=weights)).dataset.columns
    with pytest.raises(TypeError, match="complete_samples_only"):
        adapter.BDeu(frame, complete_samples_only=True)


@pytest.mark.parametrize(
    "weights, message",
    [
        (None, "must contain a '_weight' column if weighted=True"),
        ([1.5, 1, 1], "holds 1.5 in row 0: tarnlow counts whole rows"),
        ([1, -1, 1], "holds -1 in row 1"),
        ([1, 1, np.nan], "holds nan in row 2"),
        (["a", 1, 1], "must hold numbers"),
        ([2**30, 2**30, 1], "add up to 2147483649 rows, above 2"),
    ],
)
def test_bad_weights_are_refused(adapter, weights, message):
    frame = pd.DataFrame({"a": ["x", "y", "x"], "b": [1, 2, 2]})
    if weights is not None:
        frame["_weight"] = weights
    with pytest.raises(ValueError, match=message):
        adapter.BDeu(frame, weighted=True)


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


def test_the_import_error_names_the_missing_module(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "pgmpy", None)
    forget_adapter()
    with pytest.raises(ImportError, match="needs pgmpy, which is not installed here"):
        tarnlow.pgmpy.BDeu
    # A pgmpy that is there but lacks a module of its own needs (torch, say).
    broken = tmp_path / "pgmpy"
    (broken / "estimators").mkdir(parents=True)
    (broken / "__init__.py").write_text("")
    (broken / "estimators" / "__init__.py").write_text("import tarnlow_absent_torch\n")
    monkeypatch.delitem(sys.modules, "pgmpy")
    monkeypatch.syspath_prepend(str(tmp_path))
    try:
        with pytest.raises(ImportError, match="installed but does not import: the module"
                           " 'tarnlow_absent_torch' that it needs is missing"):
            tarnlow.pgmpy.BDeu
    finally:
        for name in [n for n in sys.modules if n == "pgmpy" or n.startswith("pgmpy.")]:
            del sys.modules[name]
        forget_adapter()


# The real pgmpy -------------------------------------------------------------


def unpack(archive, folder, target):
    """Extracts `archive` into `target` once: into a folder of its own first,
    renamed into place, so that a run cut short leaves no partial copy."""
    if (target / folder / "pgmpy" / "__init__.py").is_file():
        return
    target.mkdir(parents=True, exist_ok=True)
    partial = target / f"partial-{uuid.uuid4().hex}"
    with tarfile.open(archive) as tar:
        if hasattr(tarfile, "data_filter"):
            tar.extractall(partial, filter="data")
        else:
            tar.extractall(partial)
    try:
        (partial / folder).rename(target / folder)
    except OSError:  # another run placed it first
        pass
    finally:
        shutil.rmtree(partial, ignore_errors=True)


def forget_pgmpy():
    for name in [n for n in sys.modules if n.split(".")[0] in ("pgmpy", "torch", "opt_einsum")]:
        del sys.modules[name]
    forget_adapter()


@pytest.fixture(scope="session", params=[*PGMPYS, "installed"])
def pgmpy_estimators(request, tmp_path_factory):
    """pgmpy's estimators, from each pgmpy of the peers folder in turn and
    then from the one installed here, if any."""
    forget_pgmpy()
    if request.param == "installed":
        if importlib.util.find_spec("pgmpy") is None:
            pytest.skip("no pgmpy is installed here: only the peers' pgmpy are compared")
        paths, source = [], "the installed pgmpy"
    else:
        folder, *beside = PGMPYS[request.param]
        archive = PEERS / f"{folder}.tar.gz"
        if not archive.is_file():
            pytest.skip(f"{archive} is absent: tarnlow.pgmpy is not compared with the real pgmpy")
        cache = os.environ.get("TARNLOW_PEER_CACHE")
        target = pathlib.Path(cache) if cache else tmp_path_factory.mktemp("peers")
        unpack(archive, folder, target)
        paths, source = [str(target / folder), *(str(PEERS / b) for b in beside)], archive
    sys.path[:0] = paths
    try:
        estimators = importlib.import_module("pgmpy.estimators")
    except ImportError as error:
        pytest.fail(f"pgmpy from {source} does not import ({error}); it needs Debian's"
                    f" {' '.join(PGMPY_NEEDS)}")
    if paths:
        assert pathlib.Path(estimators.__file__).is_relative_to(paths[0])
    yield estimators
    for path in paths:
        sys.path.remove(path)
    forget_pgmpy()


@pytest.fixture
def real(pgmpy_estimators):
    """tarnlow.pgmpy imported over the real pgmpy, and pgmpy's estimators."""
    forget_adapter()
    return importlib.import_module("tarnlow.pgmpy"), pgmpy_estimators


def rule(adapter, complete_samples_only):
    """The keyword that asks the installed pgmpy for a missing-value rule."""
    if adapter._COMPLETE_KEYWORD:
        return {"complete_samples_only": complete_samples_only}
    if complete_samples_only:
        pytest.skip("pgmpy 0.1.25 and later take no complete_samples_only")
    return {}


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


def bdeu_of(theirs, child, parents):
    """pgmpy's BDeuScore, with the term that pgmpy 0.1.25 and later leave
    out put back: they count without the states of the child that no kept
    row holds (``reindex=False``) and so drop their cells' lgamma(beta)
    from the sum, while still subtracting it for every cell."""
    value = theirs.local_score(child, parents)
    if "reindex" not in inspect.signature(theirs.state_counts).parameters:
        return value
    shape = np.asarray(theirs.state_counts(child, parents, reindex=False)).shape
    cells = len(theirs.state_names[child]) * math.prod(
        len(theirs.state_names[p]) for p in parents)
    left_out = (len(theirs.state_names[child]) - shape[0]) * shape[1]
    return value + left_out * math.lgamma(theirs.equivalent_sample_size / cells)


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
                     **rule(adapter, complete_samples_only))
    ours, theirs = adapter.BDeu(frame, **arguments), estimators.BDeuScore(frame, **arguments)
    names = [c for c in frame.columns if c != "gone"]
    for _ in range(40):
        family = list(rng.permutation(len(names))[: rng.integers(1, 5)])
        child, parents = names[family[0]], [names[p] for p in family[1:]]
        expected = bdeu_of(theirs, child, parents)
        # No rows at all: pgmpy's 0 against the library's sum of terms that cancel.
        assert ours.local_score(child, parents) == pytest.approx(expected, rel=1e-9, abs=1e-9), (
            child, parents)
    if all_missing:
        with pytest.raises(ValueError, match="'gone' has no states"):
            ours.local_score(names[0], ["gone"])


@pytest.mark.parametrize(
    "ours_name, theirs_name, arguments",
    [
        ("BDs", "BDsScore", {"equivalent_sample_size": 5}),
        ("K2", "K2Score", {}),
        ("BIC", "BicScore", {}),
        ("AIC", "AICScore", {}),
    ],
)
def test_the_other_scores_are_pgmpys(real, ours_name, theirs_name, arguments):
    """Each score against the installed pgmpy's own, on families with
    parent configurations that no row holds and child states left out."""
    adapter, estimators = real
    if not hasattr(estimators, theirs_name):
        pytest.skip(f"this pgmpy has no {theirs_name}")
    rng = np.random.default_rng(len(ours_name))
    frame = generated(rng, 300, [2, 3, 4, 2, 3, 5])
    states = {"a0": ["s0", "s1", "never"], "b3": [1, 0, 7]}
    ours = getattr(adapter, ours_name)(frame, state_names=states, **arguments)
    theirs = getattr(estimators, theirs_name)(frame, state_names=states, **arguments)
    names = list(frame.columns)
    for _ in range(30):
        family = list(rng.permutation(len(names))[: rng.integers(1, 5)])
        child, parents = names[family[0]], [names[p] for p in family[1:]]
        # BDs shares BDeu's left-out term in pgmpy 0.1.25 and later.
        expected = (bdeu_of(theirs, child, parents) if ours_name == "BDs"
                    else theirs.local_score(child, parents))
        assert ours.local_score(child, parents) == pytest.approx(
            expected, rel=1e-9, abs=1e-9), (ours_name, child, parents)


def test_one_missing_sex_in_titanic(real, titanic):
    adapter, estimators = real
    frame = titanic.copy()
    frame.loc[0, "Sex"] = np.nan
    rules = [({"complete_samples_only": True}, -1379.1863), ({"complete_samples_only": False},
             -1379.9340)] if adapter._COMPLETE_KEYWORD else [({}, -1379.9340)]
    for arguments, printed in rules:
        ours, theirs = adapter.BDeu(frame, **arguments), estimators.BDeuScore(frame, **arguments)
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
        scoring = score(frame, equivalent_sample_size=5, **rule(adapter, complete_samples_only))
        model = estimators.HillClimbSearch(frame).estimate(
            scoring_method=scoring, black_list=black_list, show_progress=False
        )
        models.append(sorted(model.edges(), key=repr))
    assert models[0] == models[1] and models[0]


def test_weighted_rows_and_the_constructor_are_pgmpys(real, titanic):
    # pgmpy's weighted counts of whole weights are the counts of the rows
    # repeated; its own scores count the repeated rows.
    adapter, estimators = real
    frame = with_missing(titanic, np.random.default_rng(9), 0.04, ["Sex", "Class"])
    weights = np.random.default_rng(10).integers(0, 3, len(frame))
    ours = adapter.BDeu(frame.assign(_weight=weights), equivalent_sample_size=2, weighted=True)
    theirs = estimators.BDeuScore(frame.loc[frame.index.repeat(weights)].reset_index(drop=True),
                                  equivalent_sample_size=2)
    for child, parents in [("Survived", ["Class", "Sex"]), ("Age", ["Class"]), ("Sex", [])]:
        assert relative_difference(ours.local_score(child, parents),
                                   theirs.local_score(child, parents)) <= 1e-9
    if not adapter._COMPLETE_KEYWORD:
        for score in (adapter.BDeu, estimators.BDeuScore):
            with pytest.raises(TypeError, match="complete_samples_only"):
                score(frame, complete_samples_only=False)


def alarm_like(rng, num_obs, num_vars):
    """Data sampled from a random network shaped like alarm's: 2 to 4
    states, up to 3 parents among the variables before, peaked tables."""
    columns, levels = [], rng.integers(2, 5, num_vars)
    for v in range(num_vars):
        parents = rng.permutation(v)[: rng.integers(0, min(v, 3) + 1)]
        configs = np.zeros(num_obs, dtype=np.int64)
        for p in parents:
            configs = configs * levels[p] + columns[p]
        tables = rng.dirichlet(np.full(levels[v], 0.4), size=int(np.prod(levels[parents])))
        draws = rng.random(num_obs)[:, None] > np.cumsum(tables[configs], axis=1)
        columns.append(np.minimum(draws.sum(axis=1), levels[v] - 1))
    return pd.DataFrame({f"v{v}": [f"s{x}" for x in c] for v, c in enumerate(columns)})


def test_hill_climbing_on_alarm_like_data_finds_pgmpys_model(real):
    adapter, estimators = real
    frame = alarm_like(np.random.default_rng(12), 2000, 12)
    names = list(frame.columns)
    black_list = [(b, a) for i, a in enumerate(names) for b in names[i + 1:]]
    models = []
    for score in (adapter.BDeu, estimators.BDeuScore):
        model = estimators.HillClimbSearch(frame).estimate(
            scoring_method=score(frame), black_list=black_list, show_progress=False)
        models.append(sorted(model.edges(), key=repr))
    assert models[0] == models[1] and len(models[0]) >= 8


# tarnlow.pgmpy.HillClimbSearch -------------------------------------------------


def edges_of(model):
    return sorted(model.edges(), key=repr)


def test_the_search_honours_pgmpys_arguments_as_the_native_search(real):
    # Each call against Dataset.hill_climb with the arguments mapped by hand,
    # and the constraints checked on the network found.
    adapter, estimators = real
    frame = alarm_like(np.random.default_rng(21), 1500, 10)
    names = list(frame.columns)
    data = tarnlow.Dataset(frame)
    start = estimators.HillClimbSearch(frame).estimate(max_iter=0, show_progress=False)
    start.add_edges_from([("v0", "v1"), ("v3", "v2")])
    allowed = [(a, b) for a in names[:6] for b in names[:6] if a != b]
    cases = [
        ({}, {"alpha": 10, "tabu_length": 100}),
        ({"scoring_method": adapter.BDeu(frame, equivalent_sample_size=1), "tabu_length": 0,
          "max_indegree": 1}, {"alpha": 1, "max_parents": 1}),
        ({"fixed_edges": {("v4", "v0"), ("v5", "v6")}, "black_list": [("v1", "v2"), ("v2", "v1")],
          "tabu_length": 5, "max_iter": 7},
         {"alpha": 10, "white_list": [("v4", "v0"), ("v5", "v6")], "max_iter": 7,
          "black_list": [("v1", "v2"), ("v2", "v1")], "tabu_length": 5}),
        ({"start_dag": start, "white_list": allowed, "tabu_length": 0},
         {"alpha": 10, "start": [("v0", "v1"), ("v3", "v2")],
          "black_list": [(a, b) for a in names for b in names
                         if a != b and (a, b) not in allowed + [("v3", "v2")]]}),
    ]
    for ours, native in cases:
        model = adapter.HillClimbSearch(frame).estimate(show_progress=False, **ours)
        assert isinstance(model, importlib.import_module("pgmpy.base").DAG)
        assert list(model.nodes()) == names
        arcs = edges_of(model)
        assert arcs == sorted(data.hill_climb(**native), key=repr), ours
        assert arcs, ours
        assert set(ours.get("fixed_edges", ())) <= set(arcs)
        assert not set(ours.get("black_list", ())) & set(arcs)
        assert max(model.in_degree(v) for v in names) <= ours.get("max_indegree", 99)
        if "white_list" in ours:
            assert set(arcs) <= set(allowed) | {("v3", "v2")}


def test_every_score_maps_to_the_native_search(real):
    # Names, tarnlow's score objects and pgmpy's own: each search against
    # Dataset.hill_climb with the score mapped by hand (K2 as the installed
    # pgmpy reads it).
    adapter, estimators = real
    frame = alarm_like(np.random.default_rng(31), 1500, 9)
    data = tarnlow.Dataset(frame)
    k2 = adapter.K2(frame).score_name
    cases = [
        ("k2", {"score": k2}),
        ("bdsscore", {"score": "bds", "alpha": 10}),
        ("bic", {"score": "bic"}),
        ("aicscore", {"score": "aic"}),
        (adapter.BDs(frame, equivalent_sample_size=3), {"score": "bds", "alpha": 3}),
        (adapter.BIC(frame), {"score": "bic"}),
        (estimators.K2Score(frame), {"score": k2}),
        (estimators.BDsScore(frame, equivalent_sample_size=2), {"score": "bds", "alpha": 2}),
        (estimators.BDeuScore(frame, equivalent_sample_size=4), {"score": "bdeu", "alpha": 4}),
        (estimators.BicScore(frame), {"score": "bic"}),
    ]
    if hasattr(estimators, "AICScore"):
        cases.append((estimators.AICScore(frame), {"score": "aic"}))
    for method, native in cases:
        model = adapter.HillClimbSearch(frame).estimate(
            scoring_method=method, tabu_length=0, show_progress=False)
        arcs = edges_of(model)
        assert arcs and arcs == sorted(data.hill_climb(**native), key=repr), method


def test_the_network_is_at_least_as_good_as_pgmpys_own_search(real):
    adapter, estimators = real
    frame = alarm_like(np.random.default_rng(12), 2000, 12)
    score = adapter.BDeu(frame)
    theirs = estimators.HillClimbSearch(frame).estimate(scoring_method=score, show_progress=False)
    for tabu_length in (100, 0):
        ours = adapter.HillClimbSearch(frame).estimate(
            scoring_method=score, tabu_length=tabu_length, show_progress=False)
        assert score.score(ours) >= score.score(theirs) - 1e-9 * abs(score.score(theirs))


def test_the_network_does_not_depend_on_the_hash_seed(real, tmp_path):
    # String names in sets and a DAG: their order changes with the seed.
    adapter, estimators = real
    alarm_like(np.random.default_rng(12), 1500, 12).to_csv(tmp_path / "data.csv", index=False)
    script = (
        "import sys, pandas as pd, tarnlow.pgmpy as tp\n"
        "frame = pd.read_csv(sys.argv[1])\n"
        "fixed = {('v3', 'v7'), ('v1', 'v0')}\n"
        "black = {(a, b) for a in frame.columns for b in frame.columns if a > b}\n"
        "model = tp.HillClimbSearch(frame).estimate(fixed_edges=fixed, black_list=black - fixed,"
        " tabu_length=10, show_progress=False)\n"
        "print(sorted(model.edges()))\n"
    )
    outputs = []
    for seed in ("1", "2"):
        environment = dict(os.environ, PYTHONHASHSEED=seed, PYTHONPATH=os.pathsep.join(sys.path))
        run = subprocess.run([sys.executable, "-c", script, str(tmp_path / "data.csv")],
                             capture_output=True, text=True, env=environment, check=True)
        outputs.append(run.stdout)
    assert outputs[0] == outputs[1] and "('v3', 'v7')" in outputs[0]


def test_bad_search_arguments_are_refused(real, titanic):
    adapter, estimators = real
    frame = titanic
    search = adapter.HillClimbSearch(frame)
    other = estimators.HillClimbSearch(frame).estimate(max_iter=0, show_progress=False)
    other.remove_node("Sex")
    cases = [
        ({"scoring_method": "bic-g"}, ValueError, "continuous"),
        ({"scoring_method": "nonsense"}, ValueError, "unknown scoring method"),
        ({"scoring_method": 5}, ValueError, "scoring_method must be"),
        ({"scoring_method": adapter.BDeu(frame[["Sex", "Age"]])}, ValueError, "variables"),
        ({"start_dag": other}, ValueError, "start_dag must be a DAG"),
        ({"fixed_edges": 5}, ValueError, "fixed_edges must be an iterable"),
        ({"fixed_edges": [("Sex", "Age"), ("Age", "Sex")]}, ValueError, "both directions"),
        ({"fixed_edges": [("Sex", "Age"), ("Age", "Class"), ("Class", "Sex")]}, ValueError,
         "cycle"),
        ({"fixed_edges": [("Sex", "Age")], "black_list": [("Sex", "Age")]}, ValueError,
         "white- and blacklisted|both"),
        ({"black_list": [("Sex", "Nobody")]}, KeyError, "unknown column"),
        ({"black_list": ["Sex"]}, ValueError, "not a pair"),
        ({"max_indegree": -1}, ValueError, "max_indegree"),
        ({"max_indegree": 1.0}, ValueError, "max_indegree"),
        ({"tabu_length": 1.5}, ValueError, "tabu_length"),
        ({"epsilon": -1}, ValueError, "epsilon"),
        ({"max_iter": 2.5}, ValueError, "max_iter"),
    ]
    for arguments, error, message in cases:
        with pytest.raises(error, match=message):
            search.estimate(show_progress=False, **arguments)
    missing = titanic_with_missing(titanic)
    family = {"complete_samples_only": False} if adapter._COMPLETE_KEYWORD else {}
    with pytest.raises(ValueError, match="'Age', 'Sex' miss values"):
        adapter.HillClimbSearch(missing).estimate(
            scoring_method=adapter.BDeu(missing, **family), show_progress=False)
    if adapter._COMPLETE_KEYWORD:  # the complete rows are one data set
        complete = adapter.BDeu(missing, complete_samples_only=True)
        model = adapter.HillClimbSearch(missing).estimate(scoring_method=complete,
                                                          show_progress=False)
        assert edges_of(model) == sorted(tarnlow.Dataset(missing.dropna()).hill_climb(
            alpha=10, tabu_length=100), key=repr)
