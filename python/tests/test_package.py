"""The installed package: its library and version, the three functions and
Dataset against known scores, and how a DataFrame's columns are coded."""

import ctypes
import math
import pathlib
import re
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import tarnlow
from conftest import ROOT

WORKED = np.array([[0, 0], [0, 1], [1, 1], [1, 1]])
WORKED_SCORE = -3.3603753871419002

# Bits of x86-64 glibc's log-gamma; tarnlow-score and the R layer print the
# same 17 digits.
TITANIC_FAMILIES = [
    ("Survived", ["Class", "Sex", "Age"], -1098.7522090574912),
    ("Survived", ["Sex"], -1175.6135808695799),
    ("Survived", [], -1388.8026137518646),
]


def test_the_installed_package_carries_its_extension_library_and_version():
    package = pathlib.Path(tarnlow.__file__).resolve().parent
    assert ROOT / "python" not in package.parents, "tests must import the installed package"
    assert pathlib.Path(tarnlow._native.__file__).parent == package
    assert pathlib.Path(tarnlow.library_path()).parent == package
    assert (package / "py.typed").is_file() and (package / "_native.pyi").is_file()
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert tarnlow.__version__ == re.search(r"project\(tarnlow\s+VERSION\s+(\S+)", cmake).group(1)
    citation = (ROOT / "CITATION.cff").read_text()
    assert re.search(r"^version: (\S+)$", citation, re.M).group(1) == tarnlow.__version__


def test_the_extension_stores_the_bits_of_the_shipped_library():
    # The library as other hosts load it, against the extension module built
    # from the same sources: every code width, both paths (K against numObs).
    library = ctypes.CDLL(tarnlow.library_path())
    rng = np.random.default_rng(19)
    for num_obs, max_levels, dtype in [(300, 3, np.int8), (40, 9, np.int16), (2000, 5, np.int32)]:
        levels = rng.integers(1, max_levels + 1, size=5)
        codes = rng.integers(0, levels, size=(num_obs, 5))
        data = tarnlow.Dataset(np.asfortranarray(codes.astype(dtype)), levels=levels)
        for width in range(1, 6):
            family = rng.permutation(5)[:width]
            gathered = np.ascontiguousarray(codes[:, family], dtype=np.int32)
            counts = np.ascontiguousarray(levels[family], dtype=np.int32)
            score = ctypes.c_double()
            library.findLogMargLik(
                gathered.ctypes.data_as(ctypes.c_void_p), ctypes.byref(ctypes.c_int32(num_obs)),
                ctypes.byref(ctypes.c_int32(width)), counts.ctypes.data_as(ctypes.c_void_p),
                ctypes.byref(ctypes.c_double(2.5)), ctypes.byref(score))
            expected = np.float64(score.value).view(np.int64)
            child, parents = int(family[-1]), family[:-1].tolist()
            assert np.float64(data.score(child, parents, alpha=2.5)).view(np.int64) == expected
            plain = tarnlow.find_log_marg_lik(gathered, counts, 2.5)
            assert np.float64(plain).view(np.int64) == expected


def test_codes_are_read_in_place_where_the_data_hold_a_code_column():
    # Categorical codes and contiguous code columns are the scored memory
    # itself; other columns are copied once into the narrowest code type.
    frame = pd.DataFrame({"a": pd.Categorical(["x", "y", "x"]), "b": ["u", "v", "v"]})
    columns = tarnlow.Dataset(frame)._table.columns
    assert np.shares_memory(columns[0], frame["a"].array.codes)
    assert columns[1].dtype == np.int8
    fortran = np.asfortranarray(WORKED.astype(np.int16))
    columns = tarnlow.Dataset(fortran)._table.columns
    assert all(np.shares_memory(column, fortran) for column in columns)
    columns = tarnlow.Dataset(WORKED.astype(np.int64), levels=[2, 300])._table.columns
    assert [c.dtype for c in columns] == [np.int8, np.int16]


def test_numpy_data_does_not_import_pandas():
    script = (
        "import sys, numpy as np, tarnlow; d = tarnlow.Dataset(np.array(%r));"
        " print(repr(d.score(1, [0])), 'pandas' in sys.modules)" % WORKED.tolist()
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.stdout.split() == [repr(WORKED_SCORE), "False"], run.stderr


def test_worked_example():
    assert tarnlow.find_log_marg_lik(WORKED, [2, 2], alpha=1.0) == WORKED_SCORE
    joint = tarnlow.tabulate(WORKED, [2, 2])
    assert joint.dtype == np.int32 and joint.tolist() == [[1, 1], [0, 2]]
    assert tarnlow.collapse(joint).tolist() == [2, 2]
    assert tarnlow.collapse(joint.reshape(-1), 2).tolist() == [2, 2]
    data = tarnlow.Dataset(WORKED)
    assert (data.columns, data.levels, data.num_obs) == ((0, 1), (2, 2), 4)
    assert data.score(1, [0]) == WORKED_SCORE
    frame = pd.DataFrame({"rain": ["no", "no", "yes", "yes"], "wet": ["no", "yes", "yes", "yes"]})
    assert tarnlow.Dataset(frame).score("wet", "rain") == WORKED_SCORE


@pytest.mark.parametrize("child,parents,expected", TITANIC_FAMILIES)
def test_titanic_families(titanic, child, parents, expected):
    data = tarnlow.Dataset(titanic)
    assert data.levels == (4, 2, 2, 2) and data.num_obs == 2201
    assert data.score(child, parents) == expected
    # Through the plain function and by position in an array, on codes built here.
    columns = parents + [child]
    codes = np.column_stack([pd.factorize(titanic[c], sort=True)[0] for c in columns])
    levels = [data.levels[data.columns.index(c)] for c in columns]
    assert tarnlow.find_log_marg_lik(codes, levels) == expected
    positions = list(range(len(parents)))
    assert tarnlow.Dataset(codes, levels=levels).score(len(parents), positions) == expected


def test_declared_categories_keep_their_order_and_unobserved_levels(titanic):
    frame = titanic.copy()
    frame["Age"] = pd.Categorical(frame["Age"], categories=["Unknown", "Child", "Adult"])
    data = tarnlow.Dataset(frame)
    assert data.levels[2] == 3 and data.categories[2] == ["Unknown", "Child", "Adult"]
    age = frame["Age"].cat.codes.to_numpy()
    survived = (frame["Survived"] == "Yes").to_numpy(int)
    codes = np.column_stack([age, survived])
    assert data.score("Survived", ["Age"]) == tarnlow.find_log_marg_lik(codes, [3, 2])
    # The same categories given through levels.
    given = tarnlow.Dataset(titanic, levels={"Age": ["Unknown", "Child", "Adult"]})
    assert given.score("Survived", ["Age"]) == data.score("Survived", ["Age"])


CODINGS = [
    # values, categories in code order (byte-wise for text, numeric for numbers)
    (["b", "Z", "é", "a", "z"], ["Z", "a", "b", "z", "é"]),
    ([10, 9, 2, 9], [2, 9, 10]),
    ([True, False, True], [False, True]),
    ([2.0, 0.0, 2.0], [0.0, 2.0]),
    (pd.array([3, 1, 3], dtype="Int64"), [1, 3]),
    ([b"\xff", b"a"], [b"a", b"\xff"]),
]


@pytest.mark.parametrize("values,categories", CODINGS)
def test_columns_are_coded_by_sorted_distinct_value(values, categories):
    data = tarnlow.Dataset(pd.DataFrame({"x": values}))
    assert list(data.categories[0]) == categories and data.levels == (len(categories),)
    codes = np.array([[categories.index(v)] for v in values])
    assert data.score("x") == tarnlow.find_log_marg_lik(codes, [len(categories)])


@pytest.mark.parametrize(
    "dtype", [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64]
)
def test_every_integer_layout_gives_the_same_bits(dtype):
    rng = np.random.default_rng(7)
    codes = rng.integers(0, 3, size=(500, 3))
    expected = tarnlow.find_log_marg_lik(codes, [3, 3, 3])
    for order in "CF":
        array = np.asarray(codes, dtype=dtype, order=order)
        assert tarnlow.find_log_marg_lik(array, np.array([3, 3, 3], dtype=dtype)) == expected
        assert tarnlow.Dataset(array, levels=[3, 3, 3]).score(2, [0, 1]) == expected
    doubled = np.repeat(np.asarray(codes, dtype=dtype), 2, axis=0)[::2]
    assert tarnlow.find_log_marg_lik(doubled, [3, 3, 3]) == expected


def test_empty_data_and_unobserved_levels():
    # No observations: the prior alone, log 1 = 0 exactly.
    empty = tarnlow.Dataset(np.zeros((0, 2), np.int64), levels=[3, 2])
    assert empty.score(1, [0]) == 0.0
    assert tarnlow.tabulate(np.zeros((0, 2), np.int64), [3, 2]).tolist() == [[0, 0]] * 3
    # Levels beyond the largest code count as unobserved levels.
    wide = tarnlow.Dataset(WORKED, levels=[2, 5])
    assert wide.score(1, [0]) == tarnlow.find_log_marg_lik(WORKED, [2, 5]) != WORKED_SCORE


def test_collapse_of_a_tabulation_is_the_tabulation_of_the_parents(titanic):
    codes = np.column_stack([pd.factorize(titanic[c], sort=True)[0] for c in titanic.columns])
    joint = tarnlow.tabulate(codes, [4, 2, 2, 2])
    assert joint.shape == (4, 2, 2, 2) and joint.sum() == 2201
    assert (tarnlow.collapse(joint) == tarnlow.tabulate(codes[:, :3], [4, 2, 2])).all()


def test_a_score_is_never_above_zero_and_one_observation_scores_minus_log_levels():
    one = tarnlow.Dataset(np.array([[1, 0, 2]]), levels=[2, 3, 4])
    assert one.score(2, [0, 1], alpha=3.5) == pytest.approx(-math.log(4), rel=1e-15)
    rng = np.random.default_rng(3)
    data = tarnlow.Dataset(rng.integers(0, 3, size=(200, 4)))
    assert max(data.score_many([(c, []) for c in range(4)], threads=1)) <= 0


def test_dir_shows_the_package_names_and_each_is_there():
    names = dir(tarnlow)
    assert names == sorted([*tarnlow.__all__, "pgmpy"])
    assert not [n for n in names if n.startswith("_") and n != "__version__"]
    # pgmpy needs pgmpy, which its own tests cover.
    assert all(hasattr(tarnlow, n) for n in names if n != "pgmpy")
