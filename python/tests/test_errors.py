"""Bad input raises an exception that names what is at fault; nothing is
scored silently."""

import math

import numpy as np
import pandas as pd
import pytest

import tarnlow

WORKED = np.array([[0, 0], [0, 1], [1, 1], [1, 1]])
FRAME = pd.DataFrame(
    {
        "a": ["x", "y", "x", "y"],
        "b": ["u", "u", "v", "v"],
        "gap": [1.0, np.nan, 0.0, 1.0],
        "none": ["p", "q", None, "q"],
        "mixed": ["p", 1, "q", 2],
        "real": [0.5, 1.0, 1.5, 2.0],
    }
)


def frame():
    return tarnlow.Dataset(FRAME[["a", "b", "gap", "none"]])


BAD = [
    # what is called, exception, message
    (lambda: frame().score("a", ["b", "a"]), ValueError, "the child 'a' is among its parents"),
    (lambda: frame().score("a", ["b", "b"]), ValueError, "parent 'b' is named twice"),
    (lambda: frame().score("a", ["c"]), KeyError, "no column 'c'"),
    (lambda: frame().score(9), KeyError, "no column 9"),
    (lambda: frame().score("a", [["b"]]), TypeError, "name or a position"),
    (lambda: frame().score("a", ["gap"]), ValueError, "column 'gap' has a missing value .* in row 1"),
    (lambda: frame().score("none"), ValueError, "column 'none' has a missing value .* in row 2"),
    (lambda: frame().score_many([("a", []), ("gap", [])]), ValueError, "column 'gap'"),
    (lambda: tarnlow.Dataset(FRAME[["mixed"]]), TypeError, "column 'mixed' holds mixed-integer"),
    (lambda: tarnlow.Dataset(FRAME[["real"]]), TypeError, "column 'real' holds numbers that are not integers"),
    (lambda: tarnlow.Dataset(FRAME, levels={"a": ["x"]}), ValueError, "column 'a' holds 'y' in row 1, not among its levels"),
    (lambda: tarnlow.Dataset(FRAME, levels={"c": ["x"]}), KeyError, "'c'"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2, 1]), ValueError, r"column 1 holds code 1 in row 1, outside 0 \.\.\. 0"),
    (lambda: tarnlow.Dataset(WORKED * [1, -1]), ValueError, r"column 1 holds code -1 in row 1"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2]), ValueError, "levels has 1 entries, data has 2 columns"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2, 0]), ValueError, "column 1 0 levels, below 1"),
    (lambda: tarnlow.Dataset(WORKED.astype(float)), TypeError, "data must hold integers"),
    (lambda: tarnlow.Dataset(WORKED.astype(bool)), TypeError, "data must hold integers"),
    (lambda: tarnlow.Dataset(WORKED + 2**32), ValueError, "outside the 32-bit signed range"),
    (lambda: tarnlow.Dataset(np.zeros((0, 2), int)), ValueError, "give the level count"),
    (lambda: tarnlow.Dataset(WORKED, levels=[65536, 65536]).score(1, [0]), ValueError, "multiply to 4294967296 cells"),
    (lambda: tarnlow.Dataset(WORKED).score_many([(1, [0])], threads=0), ValueError, "threads must be a positive integer"),
    (lambda: tarnlow.find_log_marg_lik(WORKED + 1, [2, 2]), ValueError, r"column 0 holds code 2 in row 2"),
    (lambda: tarnlow.find_log_marg_lik(WORKED, [2, 2, 2]), ValueError, "num_levels has 3 entries"),
    (lambda: tarnlow.tabulate(WORKED + [1, 0], [2, 2]), ValueError, r"column 0 holds code 2 in row 2"),
    (lambda: tarnlow.collapse(np.arange(6), 4), ValueError, "6 cells, not a multiple of 4"),
    (lambda: tarnlow.collapse(np.array([2**31 - 1, 1, 0, 0]), 2), ValueError, "outside the 32-bit signed range"),
]


@pytest.mark.parametrize("call,error,message", BAD, ids=range(len(BAD)))
def test_bad_input_raises_naming_the_fault(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_column_with_missing_values_spoils_only_the_families_that_use_it():
    assert frame().score("a", ["b"]) == tarnlow.Dataset(FRAME[["a", "b"]]).score("a", ["b"])


ALPHAS = [
    (0.0, "alpha must be finite and positive, got 0.0"),
    (-1.0, "alpha must be finite and positive"),
    (float("inf"), "alpha must be finite and positive, got inf"),
    (float("nan"), "alpha must be finite and positive, got nan"),
    # A valid number whose score underflows inside the library.
    (5e-324, r"alpha 5e-324 is too small: alpha / 4 cells underflows"),
    ("1", "alpha must be a real number"),
]


@pytest.mark.parametrize("alpha,message", ALPHAS)
def test_alpha_outside_what_the_score_can_take(alpha, message):
    error = TypeError if isinstance(alpha, str) else ValueError
    data = tarnlow.Dataset(WORKED)
    for call in (
        lambda: data.score(1, [0], alpha=alpha),
        lambda: data.score_many([(1, [0])] * 4, alpha=alpha, threads=2),
        lambda: tarnlow.find_log_marg_lik(WORKED, [2, 2], alpha=alpha),
    ):
        with pytest.raises(error, match=message):
            call()


@pytest.mark.parametrize("alpha", [1e15, 1e50, 1e306, 1e308])
def test_large_alpha_scores_minus_n_ln_of_the_child_levels(alpha):
    # With alpha / K this large the score is -4 ln 2 to the last digits.
    data = tarnlow.Dataset(WORKED)
    assert data.score(1, [0], alpha=alpha) == pytest.approx(-4 * math.log(2), rel=1e-14)


BAD_SHAPES = [
    (np.array([0, 1, 1]), [2], ValueError, "codes must be 2-D"),
    (WORKED, [2, 2, 2], ValueError, "num_levels has 3 entries, codes has 2 columns"),
    (np.zeros((4, 0), np.int32), [], ValueError, "at least one column"),
    (WORKED, [[2, 2]], ValueError, "num_levels must be 1-D"),
    (WORKED.astype(np.float64), [2, 2], TypeError, "codes must hold integers"),
    (WORKED.astype(bool), [2, 2], TypeError, "codes must hold integers"),
    # Values that an int32 cast would wrap into valid codes.
    (WORKED + 2**32, [2, 2], ValueError, "codes holds 4294967297, outside the 32-bit signed range"),
    (WORKED.astype(np.uint32) + 2**31, [2, 2], ValueError, "outside the 32-bit signed range"),
    (WORKED, np.array([2, 2 + 2**32], np.int64), ValueError, "num_levels holds 4294967298"),
    (WORKED, [2, 0], ValueError, "the level count of column 1 is 0, below 1"),
    (WORKED, [65536, 65536], ValueError, "multiply to 4294967296 cells"),
]


@pytest.mark.parametrize("codes,levels,error,message", BAD_SHAPES)
def test_the_functions_check_shapes_and_types_before_the_call(codes, levels, error, message):
    with pytest.raises(error, match=message):
        tarnlow.find_log_marg_lik(codes, levels)
    with pytest.raises(error, match=message):
        tarnlow.tabulate(codes, levels)
