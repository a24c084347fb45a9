"""The jkl file of a parent-set cache, as exact structure learners read it:
the number of variables; then for each variable a line ``NAME COUNT`` and
COUNT lines ``SCORE K P1 ... PK``. Scores are written with 17 significant
digits, which read back to the same double.

Files are read as untrusted input, by the grammar R's ``read_jkl`` follows
too: UTF-8 (a byte-order mark allowed), lines ended by ``\\n`` or
``\\r\\n``, fields separated by spaces and tabs, blank lines skipped, no
other white space or control character anywhere. Counts are ASCII digits up
to 2^31 - 1, scores finite decimal numbers, every K matches its parents,
every parent is a variable of the file other than the child and named once,
and a name is no number other than a count. Memory grows with the text
read, never with a count that the file claims; a refusal names the line."""

from __future__ import annotations

import math
import numbers
import os
import re
from typing import IO, Any, Dict, Hashable, Iterator, List, Optional, Tuple, Union

import numpy as np

Cache = Dict[Hashable, List[Tuple[float, Tuple[Hashable, ...]]]]
PathOrFile = Union[str, "os.PathLike[str]", IO[str], IO[bytes]]

INT32_MAX = 2**31 - 1
# Characters no jkl file holds: the control characters and Unicode's white
# space, other than the space and tab that separate fields.
_FORBIDDEN = re.compile(
    "[\x00-\x08\x0a-\x1f\x7f-\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]"
)
_SURROGATE = re.compile("[\ud800-\udfff]")
_SCORE = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_COUNT = re.compile(r"[0-9]+")
_FIELDS = re.compile(r"[ \t]+")
_CANONICAL_INTEGER = re.compile(r"0|[1-9][0-9]*")


def _name_fault(text: str) -> Optional[str]:
    """Why a jkl file cannot hold the name `text`, or None."""
    if not text:
        return "it is empty"
    if " " in text or "\t" in text or _FORBIDDEN.search(text):
        return "it has white space or a control character"
    if _SCORE.fullmatch(text) and not _COUNT.fullmatch(text):
        return "it reads as a score"
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return "it is not UTF-8"
    return None


def _name(name: Hashable) -> str:
    text = str(name)
    why = _name_fault(text)
    if why is not None:
        raise ValueError(f"a jkl file cannot hold the name '{text}': {why}")
    return text


def check_names(names: Any) -> None:
    """Raises ValueError for the first name a jkl file cannot hold, or for
    two names written alike, before any search is run for them."""
    seen: Dict[str, Hashable] = {}
    for name in names:
        text = _name(name)
        if text in seen:
            raise ValueError(f"the names {seen[text]!r} and {name!r} are both written {text!r}")
        seen[text] = name


def _score(child: Hashable, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"the cache of {child!r} holds the score {value!r}, not a real number")
    score = float(value)
    if not math.isfinite(score):
        raise ValueError(f"the cache of {child!r} holds the score {score!r}")
    return score


def _lines(cache: Cache, names: bool) -> Iterator[str]:
    if not isinstance(cache, dict):
        raise TypeError(f"the cache must be a dict, as Dataset.parent_sets returns, not {cache!r}")
    if names:
        check_names(cache)
    written = {child: _name(child) if names else str(i) for i, child in enumerate(cache)}
    yield f"{len(cache)}\n"
    for child, kept in cache.items():
        yield f"{written[child]} {len(kept)}\n"
        for entry in kept:
            if not isinstance(entry, tuple) or len(entry) != 2:
                raise ValueError(f"the cache of {child!r} holds {entry!r}, not (score, parents)")
            score, parents = _score(child, entry[0]), entry[1]
            if isinstance(parents, (str, bytes)) or not isinstance(parents, (tuple, list)):
                raise ValueError(
                    f"the cache of {child!r} holds the parents {parents!r}, not a tuple"
                )
            if child in parents:
                raise ValueError(f"the child {child!r} is among its parents")
            for k, parent in enumerate(parents):
                if parent not in written:
                    raise ValueError(
                        f"parent {parent!r} of {child!r} is not a variable of the cache"
                    )
                if parent in parents[:k]:
                    raise ValueError(f"parent {parent!r} of {child!r} is named twice")
            names_ = "".join(" " + written[p] for p in parents)
            yield f"{score:.17g} {len(parents)}{names_}\n"


def write_jkl(cache: Cache, path_or_file: PathOrFile, names: bool = True) -> None:
    """Writes `cache` (as `Dataset.parent_sets` returns it) in the jkl
    format to a path or an open text file. Names are written as ``str``
    gives them and must be fields that `read_jkl` reads back (no white space
    or control character, no number other than a count); with
    ``names=False`` each variable is written as its position in the cache,
    from 0, for solvers that read ids. Everything is checked before anything
    is written; a failed write raises OSError.

    >>> import io, tarnlow
    >>> out = io.StringIO()
    >>> tarnlow.write_jkl({"a": [(-1.5, ())], "b": [(-2.25, ("a",)), (-3.0, ())]}, out)
    >>> print(out.getvalue(), end="")
    2
    a 1
    -1.5 0
    b 2
    -2.25 1 a
    -3 0
    """
    text = "".join(_lines(cache, bool(names)))
    if hasattr(path_or_file, "write"):
        path_or_file.write(text)  # type: ignore[union-attr, arg-type]
    else:
        with open(path_or_file, "w", encoding="utf-8", newline="\n") as out:  # type: ignore
            out.write(text)


def write_dataset_jkl(dataset: Any, path_or_file: PathOrFile, names: bool, options: Any) -> Cache:
    """Dataset.write_jkl: the names checked first, then the search, then the
    file."""
    if names:
        check_names(dataset.columns)
    cache: Cache = dataset.parent_sets(**options)
    write_jkl(cache, path_or_file, names)
    return cache


class _Reader:
    def __init__(self, text: str, source: str) -> None:
        pieces = text.split("\n")
        if pieces[-1] == "":
            pieces.pop()
        self.lines = [p[:-1] if p.endswith("\r") else p for p in pieces]
        self.at = 0  # lines read so far; the last one read is line `at`
        self.source = source

    def fail(self, why: str, line: Optional[int] = None) -> ValueError:
        return ValueError(f"{self.source}, line {self.at if line is None else line}: {why}")

    def check_text(self, bad_encoding: Optional[int]) -> None:
        """The first line with a byte that is not UTF-8 or a character that
        no jkl file holds."""
        for number, line in enumerate(self.lines, 1):
            if _SURROGATE.search(line):  # text handed in with undecodable bytes
                raise self.fail("the text is not UTF-8", number)
            found = _FORBIDDEN.search(line)
            if found:
                code = f"U+{ord(found.group()):04X}"
                raise self.fail(f"the character {code} is not allowed in a jkl file", number)
        if bad_encoding is not None:
            raise self.fail("the text is not UTF-8", bad_encoding)

    def fields(self, what: str) -> List[str]:
        while self.at < len(self.lines) and not self.lines[self.at].strip(" \t"):
            self.at += 1
        if self.at == len(self.lines):
            raise self.fail(f"the file ends where {what} should be", len(self.lines) + 1)
        self.at += 1
        return _FIELDS.split(self.lines[self.at - 1].strip(" \t"))

    def count(self, text: str, what: str) -> int:
        if not _COUNT.fullmatch(text) or len(text.lstrip("0")) > 10 or int(text) > INT32_MAX:
            raise self.fail(f"{what} must be a whole number from 0 to {INT32_MAX}, not '{text}'")
        return int(text)


def _text_of(path_or_file: PathOrFile) -> Tuple[str, Optional[int], str]:
    """The text, the first line that is not UTF-8 (None if all is), and the
    name of the source."""
    if hasattr(path_or_file, "read"):
        data = path_or_file.read()  # type: ignore[union-attr]
        source = str(getattr(path_or_file, "name", "the file"))
    else:
        with open(path_or_file, "rb") as given:  # type: ignore[arg-type]
            data = given.read()
        source = os.fspath(path_or_file)  # type: ignore[arg-type]
    if isinstance(data, str):
        return data[1:] if data.startswith("\ufeff") else data, None, source
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8"), None, source
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        return data[: data.rfind(b"\n", 0, error.start) + 1].decode("utf-8"), line, source


def read_jkl(path_or_file: PathOrFile) -> Cache:
    """The cache that a jkl file holds, from a path or an open file: names
    as strings, or as ints when every name of the file is a decimal integer
    (as a NumPy data set's columns and ``write_jkl(..., names=False)`` give
    them); parent sets in the file's order. Raises ValueError, naming the
    line, for a file that does not follow the format (see the module's
    documentation).

    >>> import io, tarnlow
    >>> tarnlow.read_jkl(io.StringIO("2\\nx 2\\n-1.25 0\\n-2 1 y\\ny 1\\n-3 0\\n"))
    {'x': [(-1.25, ()), (-2.0, ('y',))], 'y': [(-3.0, ())]}
    """
    text, bad_encoding, source = _text_of(path_or_file)
    reader = _Reader(text, source)
    reader.check_text(bad_encoding)
    first = reader.fields("the number of variables")
    if len(first) != 1:
        raise reader.fail("the first line must hold the number of variables alone")
    declared = reader.count(first[0], "the number of variables")
    sets: Dict[str, List[Tuple[float, Tuple[str, ...]]]] = {}
    lines: Dict[str, List[int]] = {}
    for _ in range(declared):
        head = reader.fields("a line NAME COUNT")
        if len(head) != 2:
            raise reader.fail(f"expected NAME COUNT, got '{' '.join(head)}'")
        name = head[0]
        if _name_fault(name) is not None:
            raise reader.fail(f"'{name}' is a score, not a variable's name")
        count = reader.count(head[1], "the count of sets")
        if name in sets:
            raise reader.fail(f"variable '{name}' is listed twice")
        kept: List[Tuple[float, Tuple[str, ...]]] = []
        at: List[int] = []
        for _ in range(count):
            fields = reader.fields(f"a parent set of '{name}'")
            if len(fields) < 2:
                raise reader.fail(f"expected SCORE K and K parents, got '{' '.join(fields)}'")
            score = float(fields[0]) if _SCORE.fullmatch(fields[0]) else math.nan
            if not math.isfinite(score):
                raise reader.fail(f"'{fields[0]}' is not a finite score")
            size = reader.count(fields[1], "the number of parents")
            if size != len(fields) - 2:
                raise reader.fail(f"expected SCORE K and K parents, got '{' '.join(fields)}'")
            parents = tuple(fields[2:])
            if name in parents:
                raise reader.fail(f"the child '{name}' is among its parents")
            for k, parent in enumerate(parents):
                if parent in parents[:k]:
                    raise reader.fail(f"parent '{parent}' is named twice")
            kept.append((score, parents))
            at.append(reader.at)
        sets[name] = kept
        lines[name] = at
    if any(line.strip(" \t") for line in reader.lines[reader.at:]):
        reader.fields("text")
        raise reader.fail("text after the last variable's sets")
    for name, kept in sets.items():
        for (_, parents), line in zip(kept, lines[name]):
            for parent in parents:
                if parent not in sets:
                    raise reader.fail(f"parent '{parent}' is not a variable of the file", line)
    if sets and all(_CANONICAL_INTEGER.fullmatch(name) for name in sets):
        return {
            int(name): [(s, tuple(int(p) for p in parents)) for s, parents in kept]
            for name, kept in sets.items()
        }
    return dict(sets)  # type: ignore[arg-type]
