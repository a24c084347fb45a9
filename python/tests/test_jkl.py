"""read_jkl and write_jkl: the shared table of jkl files that both hosts
refuse (or read) with the same words, truncations of a real file at every
line, writers that refuse what the reader would, names by position and as
integers, and names checked before a search."""

import io
import math
import re
import struct

import numpy as np
import pandas as pd
import pytest

import tarnlow
from conftest import ROOT


def decode(field):
    """The bytes of a case of tests/data/jkl_cases.txt."""
    out = bytearray()
    for m in re.finditer(r"\\x([0-9a-fA-F]{2})|\\([nrt\\])|(.)", field, re.S):
        if m.group(1):
            out.append(int(m.group(1), 16))
        elif m.group(2):
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}[m.group(2)]
        else:
            out += m.group(3).encode("ascii")
    return bytes(out)


def shared_cases():
    cases = []
    for line in (ROOT / "tests" / "data" / "jkl_cases.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            case, text, message = line.split("\t")
            cases.append(pytest.param(decode(text), decode(message).decode(), id=case))
    return cases


def bits(cache):
    return {
        child: [(struct.pack("<d", score), parents) for score, parents in sets]
        for child, sets in cache.items()
    }


@pytest.mark.parametrize("data,message", shared_cases())
def test_the_shared_cases_read_or_fail_as_the_table_says(tmp_path, data, message):
    path = tmp_path / "case.jkl"
    path.write_bytes(data)
    if message != "ok":
        with pytest.raises(ValueError) as error:
            tarnlow.read_jkl(path)
        assert str(error.value) == f"{path}, {message}"
        with pytest.raises(ValueError) as again:
            tarnlow.read_jkl(io.BytesIO(data))
        assert str(again.value) == f"the file, {message}"
        return
    cache = tarnlow.read_jkl(path)
    assert bits(tarnlow.read_jkl(io.BytesIO(data))) == bits(cache)
    for sets in cache.values():
        assert all(math.isfinite(score) for score, _ in sets)
    written = io.StringIO()
    tarnlow.write_jkl(cache, written)
    assert bits(tarnlow.read_jkl(io.StringIO(written.getvalue()))) == bits(cache)


def test_text_with_undecodable_bytes_is_refused_as_not_utf8():
    text = b"1\na 0\nb\xff 0\n".decode("utf-8", "surrogateescape")
    with pytest.raises(ValueError, match="^the file, line 3: the text is not UTF-8$"):
        tarnlow.read_jkl(io.StringIO(text))


def test_a_written_cache_truncated_at_any_line_is_refused_naming_it():
    rng = np.random.default_rng(5)
    data = tarnlow.Dataset(pd.DataFrame({n: rng.choice(list("xyz"), 40) for n in "abcd"}))
    out = io.StringIO()
    tarnlow.write_jkl(data.parent_sets(max_parents=2), out)
    lines = out.getvalue().splitlines(keepends=True)
    assert len(lines) > 6
    for kept in range(len(lines)):
        with pytest.raises(ValueError, match=rf"^the file, line {kept + 1}: the file ends where"):
            tarnlow.read_jkl(io.StringIO("".join(lines[:kept])))


@pytest.mark.parametrize(
    "cache,message",
    [
        ({"a": [("-1.5", ())]}, "holds the score '-1.5', not a real number"),
        ({"a": [(True, ())]}, "holds the score True, not a real number"),
        ({"a": [(math.nan, ())]}, "holds the score nan"),
        ({"a": [(-math.inf, ())]}, "holds the score -inf"),
        ({"a": [(-1.0, "bc")], "b": [], "c": []}, "holds the parents 'bc', not a tuple"),
        ({"a": [(-1.0, ("z",))]}, "parent 'z' of 'a' is not a variable of the cache"),
        ({"a": [(-1.0, ("a",))]}, "the child 'a' is among its parents"),
        ({"a": [(-1.0, ("b", "b"))], "b": []}, "parent 'b' of 'a' is named twice"),
        ({"a": [-1.0]}, "holds -1.0, not (score, parents)"),
        ({"a b": []}, "the name 'a b': it has white space or a control character"),
        ({"a\x85": []}, "it has white space or a control character"),
        ({"": []}, "the name '': it is empty"),
        ({"-2": []}, "the name '-2': it reads as a score"),
        ({"1e3": []}, "it reads as a score"),
        ({1: [], "1": []}, "the names 1 and '1' are both written '1'"),
    ],
)
def test_the_writer_refuses_what_the_reader_would_and_writes_nothing(cache, message):
    out = io.StringIO()
    with pytest.raises(ValueError, match=re.escape(message)):
        tarnlow.write_jkl(cache, out)
    assert out.getvalue() == ""


def test_names_by_position_and_integer_names_read_back_as_integers(tmp_path):
    cache = {"a b": [(-1.5, ("c",)), (-2.0, ())], "c": [(-0.25, ())], "d": [(-3.0, ("a b", "c"))]}
    out = io.StringIO()
    tarnlow.write_jkl(cache, out, names=False)
    assert out.getvalue() == "3\n0 2\n-1.5 1 1\n-2 0\n1 1\n-0.25 0\n2 1\n-3 2 0 1\n"
    assert tarnlow.read_jkl(io.StringIO(out.getvalue())) == {
        0: [(-1.5, (1,)), (-2.0, ())], 1: [(-0.25, ())], 2: [(-3.0, (0, 1))]}
    # A NumPy data set's columns are its positions: the cache reads back whole.
    codes = np.array([[0, 1, 1], [1, 1, 0], [1, 0, 0], [0, 0, 1], [1, 1, 1]])
    numpy_cache = tarnlow.Dataset(codes, levels=[2, 2, 2]).parent_sets(max_parents=2)
    tarnlow.write_jkl(numpy_cache, tmp_path / "numpy.jkl")
    assert bits(tarnlow.read_jkl(tmp_path / "numpy.jkl")) == bits(numpy_cache)


def test_the_dataset_checks_its_names_before_the_search(monkeypatch):
    data = tarnlow.Dataset(pd.DataFrame({"a b": pd.Categorical(list("xyx")), "c": list("uvv")}))

    def no_search(*args, **kwargs):
        raise AssertionError("the search ran")

    monkeypatch.setattr(tarnlow.Dataset, "parent_sets", no_search)
    out = io.StringIO()
    with pytest.raises(ValueError, match="cannot hold the name 'a b'"):
        data.write_jkl(out, max_parents=1)
    monkeypatch.undo()
    # By position the names need no check, and the options reach the search.
    cache = data.write_jkl(out, names=False, max_parents=1, alpha=2.0)
    assert cache == data.parent_sets(max_parents=1, alpha=2.0)
    assert out.getvalue().startswith("2\n0 ")


def test_a_failed_write_raises():
    with pytest.raises(OSError):
        tarnlow.write_jkl({"a": [(-1.0, ())]}, "/dev/full")
