"""The Python layer over the built library (TARNLOW_LIBRARY names it):
known scores, the conversion of every integer layout to the library's, and
the ValueError that replaces each NaN."""

import csv
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "examples" / "python"))
import tarnlow  # noqa: E402

WORKED = np.array([[0, 0], [0, 1], [1, 1], [1, 1]])


def load_titanic():
    """Columns coded in sorted order of their categories, as every host
    codes them; returns the header, the codes and the level counts."""
    with open(ROOT / "examples" / "data" / "titanic.csv", newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    columns = list(zip(*body))
    coding = [{value: code for code, value in enumerate(sorted(set(c)))} for c in columns]
    codes = np.array([[coding[v][cell] for v, cell in enumerate(row)] for row in body])
    return header, codes, [len(c) for c in coding]


@pytest.fixture(scope="module")
def titanic():
    return load_titanic()


def pinned(digits, codes, levels):
    """digits where they were made (x86-64, glibc); elsewhere the score of
    the same data by the plain evaluation built for this target, which
    TARNLOW_PLAIN_SCORE names."""
    program = os.environ.get("TARNLOW_PLAIN_SCORE")
    if not program:
        return digits
    rows = "\n".join(" ".join(map(str, row)) for row in codes)
    stdin = f"1 {len(levels)} {len(codes)}\n{' '.join(map(str, levels))}\n{rows}\n"
    out = subprocess.run([program], input=stdin, capture_output=True, text=True, check=True)
    return float(out.stdout)


def test_worked_example():
    assert tarnlow.find_log_marg_lik(WORKED, [2, 2], alpha=1.0) == -3.3603753871419002
    joint = tarnlow.tabulate(WORKED, [2, 2])
    assert joint.dtype == np.int32 and joint.tolist() == [[1, 1], [0, 2]]
    assert tarnlow.collapse(joint).tolist() == [2, 2]
    assert tarnlow.collapse(joint.reshape(-1), 2).tolist() == [2, 2]


def test_explicit_library_path():
    library = tarnlow.Library(os.environ["TARNLOW_LIBRARY"])
    assert library.find_log_marg_lik(WORKED, [2, 2]) == -3.3603753871419002
    with pytest.raises(OSError):
        tarnlow.Library(ROOT / "no-such-libtarnlow.so")


# The same bits as the command-line host and the R layer give.
TITANIC_FAMILIES = [
    ("Survived", ["Class", "Sex", "Age"], -1098.7522090574912),
    ("Survived", ["Sex"], -1175.6135808695799),
    ("Survived", [], -1388.8026137518646),
]


@pytest.mark.parametrize("child,parents,expected", TITANIC_FAMILIES)
def test_titanic_families(titanic, child, parents, expected):
    header, codes, levels = titanic
    assert codes.shape == (2201, 4) and levels == [4, 2, 2, 2]
    columns = [header.index(name) for name in parents + [child]]
    expected = pinned(expected, codes[:, columns], [levels[c] for c in columns])
    direct = tarnlow.find_log_marg_lik(codes[:, columns], [levels[c] for c in columns])
    assert direct == expected
    by_name = tarnlow.score_family(
        codes, header.index(child), [header.index(p) for p in parents], num_levels=levels
    )
    assert by_name == expected
    # Every level is observed, so the observed counts give the same score.
    assert tarnlow.score_family(codes, columns[-1], columns[:-1]) == expected


@pytest.mark.parametrize(
    "dtype", [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64]
)
def test_every_integer_layout_gives_the_same_bits(titanic, dtype):
    _, codes, levels = titanic
    expected = pinned(-1098.7522090574912, codes, levels)
    for order in "CF":
        data = np.asarray(codes, dtype=dtype, order=order)
        assert tarnlow.find_log_marg_lik(data, np.array(levels, dtype=dtype)) == expected
    # A strided view: every other observation twice over.
    doubled = np.repeat(np.asarray(codes, dtype=dtype), 2, axis=0)[::2]
    assert tarnlow.find_log_marg_lik(doubled, levels) == expected
    assert tarnlow.find_log_marg_lik(codes.tolist(), levels) == expected


def test_empty_data_and_one_variable():
    # No observations: the prior alone, log 1 = 0 up to rounding.
    empty = tarnlow.find_log_marg_lik(np.zeros((0, 2), np.int64), [3, 2])
    assert empty == pytest.approx(0.0, abs=1e-12)
    assert tarnlow.tabulate(np.zeros((0, 2), np.int64), [3, 2]).tolist() == [[0, 0], [0, 0], [0, 0]]
    one = tarnlow.find_log_marg_lik(WORKED[:, 1:], [2])
    assert one == tarnlow.score_family(WORKED, child=1, parents=[])


BAD_SCORE_INPUTS = [
    # data, num_levels, alpha, the message's point
    (WORKED + 1, [2, 2], 1.0, r"column 0 holds code 2 in row 2, outside 0 \.\.\. 1"),
    (WORKED * [1, -1], [2, 2], 1.0, r"column 1 holds code -1 in row 1"),
    (WORKED, [2, 1], 1.0, r"column 1 holds code 1 in row 1"),
    (WORKED, [2, 0], 1.0, r"num_levels for column 1 is 0"),
    (WORKED, [-3, 2], 1.0, r"num_levels for column 0 is -3"),
    (WORKED, [65536, 65536], 1.0, r"multiply to 4294967296 cells"),
    (WORKED, [2, 2], 0.0, r"alpha must be finite and positive, got 0\.0"),
    (WORKED, [2, 2], -1.0, r"alpha must be finite and positive"),
    (WORKED, [2, 2], float("inf"), r"alpha must be finite and positive, got inf"),
    (WORKED, [2, 2], float("nan"), r"alpha must be finite and positive, got nan"),
    (WORKED, [2, 2], 5e-324, r"alpha 5e-324 is too small: alpha / 4 cells underflows"),
]


@pytest.mark.parametrize("data,levels,alpha,message", BAD_SCORE_INPUTS)
def test_each_nan_becomes_a_value_error_naming_the_input(data, levels, alpha, message):
    with pytest.raises(ValueError, match=message):
        tarnlow.find_log_marg_lik(data, levels, alpha)


def test_a_family_error_names_the_column_of_the_whole_array(titanic):
    _, codes, levels = titanic
    bad = codes.copy()
    bad[7, 2] = 5
    with pytest.raises(ValueError, match=r"column 2 holds code 5 in row 7"):
        tarnlow.score_family(bad, child=3, parents=[0, 2], num_levels=levels)


BAD_SHAPES = [
    (np.array([0, 1, 1]), [2], ValueError, "data must be 2-D"),
    (WORKED, [2, 2, 2], ValueError, "num_levels has 3 entries, data has 2 columns"),
    (np.zeros((4, 0), np.int32), [], ValueError, "at least one column"),
    (WORKED, [[2, 2]], ValueError, "num_levels must be 1-D"),
    (WORKED.astype(np.float64), [2, 2], TypeError, "data must hold integers"),
    (WORKED.astype(bool), [2, 2], TypeError, "data must hold integers"),
    # Values that an int32 cast would wrap into valid codes.
    (WORKED + 2**32, [2, 2], ValueError, "data holds 4294967297, outside the 32-bit signed range"),
    (WORKED.astype(np.uint32) + 2**31, [2, 2], ValueError, "outside the 32-bit signed range"),
    (WORKED, np.array([2, 2 + 2**32], np.int64), ValueError, "num_levels holds 4294967298"),
]


@pytest.mark.parametrize("data,levels,error,message", BAD_SHAPES)
def test_shapes_and_types_are_checked_before_the_call(data, levels, error, message):
    with pytest.raises(error, match=message):
        tarnlow.find_log_marg_lik(data, levels)
    with pytest.raises(error, match=message):
        tarnlow.tabulate(data, levels)


def test_tabulate_bounds_the_first_column_too():
    # The library does not read the first level count; the layer checks it.
    with pytest.raises(ValueError, match=r"column 0 holds code 2 in row 2"):
        tarnlow.tabulate(WORKED + [1, 0], [2, 2])


@pytest.mark.parametrize(
    "table,block_size,message",
    [
        (np.arange(6), 4, "6 cells, not a multiple of 4"),
        (np.arange(6), 0, "block_size must be in 1"),
        (np.array([2**31 - 1, 1, 0, 0]), 2, "sums outside the 32-bit signed range"),
        (np.array([0, 0, -(2**31), -1]), 2, "sums outside the 32-bit signed range"),
    ],
)
def test_collapse_rejects(table, block_size, message):
    with pytest.raises(ValueError, match=message):
        tarnlow.collapse(table, block_size)


def test_collapse_of_a_tabulation_is_the_tabulation_of_the_parents(titanic):
    _, codes, levels = titanic
    joint = tarnlow.tabulate(codes, levels)
    assert joint.shape == tuple(levels) and joint.sum() == 2201
    assert (tarnlow.collapse(joint) == tarnlow.tabulate(codes[:, :3], levels[:3])).all()
