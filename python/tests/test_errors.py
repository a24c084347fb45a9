"""Bad input raises an exception that names what is at fault; nothing is
scored silently."""

import math
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest

import tarnlow
from conftest import ROOT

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
    (lambda: frame().score(9), KeyError, "no column named 9"),
    (lambda: frame().score("a", [["b"]]), TypeError, "named by its label"),
    (lambda: frame().score("a", ["gap"]),
     ValueError, "column 'gap' has a missing value .* in row 1"),
    (lambda: frame().score("none"), ValueError, "column 'none' has a missing value .* in row 2"),
    (lambda: frame().score_many([("a", []), ("gap", [])]), ValueError, "family 1 .*: column 'gap'"),
    (lambda: tarnlow.Dataset(FRAME[["mixed"]]), TypeError, "column 'mixed' holds mixed-integer"),
    (lambda: tarnlow.Dataset(FRAME[["real"]]),
     TypeError, "column 'real' holds numbers that are not integers"),
    (lambda: tarnlow.Dataset(FRAME, levels={"a": ["x"]}),
     ValueError, "column 'a' holds 'y' in row 1, not among its levels"),
    (lambda: tarnlow.Dataset(FRAME, levels={"c": ["x"]}), KeyError, "'c'"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2, 1]),
     ValueError, r"column 1 holds code 1 in row 1, outside 0 \.\.\. 0"),
    (lambda: tarnlow.Dataset(WORKED * [1, -1]), ValueError, r"column 1 holds code -1 in row 1"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2]),
     ValueError, "levels has 1 entries, data has 2 columns"),
    (lambda: tarnlow.Dataset(WORKED, levels=[2, 0]), ValueError, "column 1 0 levels, below 1"),
    (lambda: tarnlow.Dataset(WORKED.astype(float)), TypeError, "data must hold integers"),
    (lambda: tarnlow.Dataset(WORKED.astype(bool)), TypeError, "data must hold integers"),
    (lambda: tarnlow.Dataset(WORKED + 2**32), ValueError, "outside the 32-bit signed range"),
    (lambda: tarnlow.Dataset(np.zeros((0, 2), int)), ValueError, "give the level count"),
    (lambda: tarnlow.Dataset(WORKED, levels=[65536, 65536]).score(1, [0]),
     ValueError, "multiply to 4294967296 cells"),
    (lambda: tarnlow.Dataset(WORKED).score_many([(1, [0])], threads=0),
     ValueError, "threads must be a positive integer"),
    (lambda: tarnlow.find_log_marg_lik(WORKED + 1, [2, 2]),
     ValueError, r"column 0 holds code 2 in row 2"),
    (lambda: tarnlow.find_log_marg_lik(WORKED, [2, 2, 2]), ValueError, "num_levels has 3 entries"),
    (lambda: tarnlow.tabulate(WORKED + [1, 0], [2, 2]),
     ValueError, r"column 0 holds code 2 in row 2"),
    (lambda: tarnlow.collapse(np.arange(6), 4), ValueError, "6 cells, not a multiple of 4"),
    (lambda: tarnlow.collapse(np.arange(6), 2.5),
     TypeError, "block_size must be an integer, got 2.5"),
    (lambda: tarnlow.collapse(np.arange(6), "2"),
     TypeError, "block_size must be an integer, got '2'"),
    (lambda: tarnlow.collapse(np.arange(6), True), TypeError, "block_size must be an integer"),
    (lambda: tarnlow.collapse(np.arange(6), np.float64(2)),
     TypeError, "block_size must be an integer"),
    (lambda: tarnlow.collapse(np.array([2**31 - 1, 1, 0, 0]), 2),
     ValueError, "outside the 32-bit signed range"),
]


@pytest.mark.parametrize("call,error,message", BAD, ids=range(len(BAD)))
def test_bad_input_raises_naming_the_fault(call, error, message):
    with pytest.raises(error, match=message):
        call()


def suggestions():
    lines = (ROOT / "tests" / "data" / "column_suggestions.txt").read_text().splitlines()
    return [tuple(line.split("|")) for line in lines if line and not line.startswith("#")]


@pytest.mark.parametrize("asked, suggested", suggestions())
def test_an_unknown_column_suggests_the_nearest_as_tarnlow_score_does(asked, suggested):
    data = tarnlow.Dataset(pd.DataFrame({"Survived": [0, 1], " Age ": [1, 0], "Class ": [0, 0]}))
    with pytest.raises(KeyError) as raised:
        data.score(asked)
    assert raised.value.args[0] == f"no column named {asked!r}{suggested}"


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
    (True, "alpha must be a real number, got True"),
    (np.array([2.0]), r"alpha must be a real number, got array\(\[2\.\]\)"),
    (np.float64("nan"), "alpha must be finite and positive, got nan"),
]


@pytest.mark.parametrize("alpha,message", ALPHAS)
def test_alpha_outside_what_the_score_can_take(alpha, message):
    error = ValueError if "finite" in message or "too" in message else TypeError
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


def family_faults():
    """The table of family faults and their wording that every host shares."""
    cases = []
    for line in (ROOT / "tests" / "data" / "family_errors.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            case, child, parents, message = line.split("\t")
            parents = [] if parents == "-" else parents.split(",")
            cases.append(pytest.param(child, parents, message, id=case))
    return cases


ABC = pd.DataFrame({name: pd.Categorical(["x", "y", "x"]) for name in "abc"})


@pytest.mark.parametrize("child,parents,message", family_faults())
def test_family_faults_are_worded_as_the_shared_table_says(child, parents, message):
    data = tarnlow.Dataset(ABC)
    with pytest.raises((KeyError, ValueError)) as one:
        data.score(child, parents)
    assert message in str(one.value)
    # In a batch the same words follow the family's index, child and parents.
    with pytest.raises(type(one.value)) as many:
        data.score_many([("a", ["b"]), (child, parents)])
    assert f"family 1 (child {child!r}, parents {parents!r}): {message}" in str(many.value)
    scores = data.score_many([("a", ["b"]), (child, parents)], errors="nan")
    assert scores[0] == data.score("a", ["b"]) and np.isnan(scores[1])


# Integer labels that are also positions: 1, 2, 3 at positions 0, 1, 2.
INTS = pd.DataFrame({1: [0, 1, 1, 0, 1], 2: [0, 0, 1, 1, 1], 3: [1, 0, 1, 1, 0]})
INT_CODES = INTS.to_numpy()
NAMING = [
    # data, child, parents, the columns of INT_CODES scored (parents, child) or the error
    (INTS, 1, [2], [1, 0]),
    (INTS, np.int64(3), (1, 2), [0, 1, 2]),
    (INTS, 0, [2], KeyError),  # a position is not a label
    (INTS, 3, [True], TypeError),  # True == 1, but a bool is never a column
    (INTS, np.True_, [], TypeError),
    (INTS, 1.0, [2], [1, 0]),  # equal to the label 1, as pandas takes it
    (INT_CODES, 1, [0], [0, 1]),
    (INT_CODES, np.int32(2), [np.int64(0)], [0, 2]),
    (INT_CODES, 1, [False], TypeError),
    (INT_CODES, np.False_, [1], TypeError),
    (INT_CODES, 3, [], KeyError),
    (INT_CODES, -1, [], KeyError),
    (INT_CODES, 1.0, [0], KeyError),  # positions only: a float is none
    (INT_CODES, "1", [0], KeyError),
]


@pytest.mark.parametrize("data,child,parents,expected", NAMING)
def test_frames_name_columns_by_label_arrays_by_position_never_by_bool(
    data, child, parents, expected
):
    dataset = tarnlow.Dataset(data)
    if isinstance(expected, list):
        score = tarnlow.find_log_marg_lik(INT_CODES[:, expected], [2] * len(expected))
        assert dataset.score(child, parents) == score
        assert dataset.score_many([(child, parents)], threads=1).tolist() == [score]
    else:
        with pytest.raises(expected):
            dataset.score(child, parents)
        with pytest.raises(expected, match=r"^.?family 0 \(child "):
            dataset.score_many([(child, parents)])


def test_score_many_checks_every_family_before_scoring_any():
    data = tarnlow.Dataset(WORKED, levels=[65536, 65536])
    families = [(1, []), (1, [0]), (0, [])]
    with pytest.raises(ValueError, match=r"family 1 \(child 1, parents \[0\]\): the level counts"
                       r" multiply to 4294967296 cells, above 2\^31 - 1"):
        data.score_many(families)
    scores = data.score_many(families, errors="nan")
    assert np.isnan(scores[1]) and scores[[0, 2]].tolist() == [data.score(1), data.score(0)]
    # alpha / K underflows for the wide family only.
    wide = tarnlow.Dataset(WORKED, levels=[40000, 40000])
    underflow = r"family 1 \(child 1, parents \[0\]\): alpha 1e-315 is too small"
    with pytest.raises(ValueError, match=underflow):
        wide.score_many(families, alpha=1e-315)
    scores = wide.score_many(families, alpha=1e-315, errors="nan")
    assert np.isnan(scores).tolist() == [False, True, False]
    with pytest.raises(ValueError, match="errors must be 'raise' or 'nan'"):
        data.score_many(families, errors="ignore")


# The child sends 'ready' and then scores a batch that takes far longer than
# the test. Interrupted, it says so at once; then it measures the CPU time
# that it spends while it sleeps (scoring threads would spend it) and waits
# for its thread count to come back to what it was before the batch (the
# idle workers end within about a second).
INTERRUPTED = """
import os, sys, time, numpy as np, tarnlow
rng = np.random.default_rng(5)
data = tarnlow.Dataset(np.asfortranarray(rng.integers(0, 3, size=(1_000_000, 6)).astype(np.int8)))
children = rng.integers(0, 6, 20000)
families = [(int(c), [int(p) for p in rng.permutation(6)[:4] if p != c]) for c in children]
threads = lambda: len(os.listdir("/proc/self/task"))
before = threads()
print("ready", flush=True)
try:
    data.score_many(families, threads=int(sys.argv[1]))
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
    stopped = time.process_time()
    time.sleep(0.3)
    spent = time.process_time() - stopped
    until = time.monotonic() + 5
    while threads() > before and time.monotonic() < until:
        time.sleep(0.05)
    print(before, threads(), spent)
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_score_many_at_once_and_leaves_no_thread(threads):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(threads)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        said = child.stdout.readline().strip()
        waited = time.monotonic() - sent
        out, _ = child.communicate(timeout=15)
    finally:
        child.kill()
    assert said == "interrupted", said + out
    # About half a second, with room for a loaded machine's scheduling.
    assert waited < 1.5, f"{waited:.2f} s from the signal to the exception"
    before, after, spent = out.split()
    assert after == before and float(spent) < 0.1, out
