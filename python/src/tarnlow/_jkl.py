"""The jkl file of a parent-set cache, as exact structure learners read it:
the number of variables; then for each variable a line ``NAME COUNT`` and
COUNT lines ``SCORE K P1 ... PK``. Scores are written with 17 significant
digits, which read back to the same double."""

from __future__ import annotations

import math
import os
from typing import IO, Dict, Hashable, Iterator, List, Tuple, Union

Cache = Dict[Hashable, List[Tuple[float, Tuple[Hashable, ...]]]]
PathOrFile = Union[str, "os.PathLike[str]", IO[str]]


def _name(name: Hashable) -> str:
    text = str(name)
    if not text or any(c.isspace() for c in text):
        raise ValueError(f"a jkl file cannot hold the name {text!r}: it is empty or has a space")
    return text


def _lines(cache: Cache) -> Iterator[str]:
    yield f"{len(cache)}\n"
    for child, kept in cache.items():
        yield f"{_name(child)} {len(kept)}\n"
        for score, parents in kept:
            score = float(score)
            if not math.isfinite(score):
                raise ValueError(f"the cache of {child!r} holds the score {score!r}")
            names = "".join(" " + _name(p) for p in parents)
            yield f"{score:.17g} {len(parents)}{names}\n"


def write_jkl(cache: Cache, path_or_file: PathOrFile) -> None:
    """Writes `cache` (as `Dataset.parent_sets` returns it) in the jkl
    format to a path or an open text file. Names are written as ``str``
    gives them and must have no white space.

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
    text = "".join(_lines(cache))  # every name checked before anything is written
    if hasattr(path_or_file, "write"):
        path_or_file.write(text)  # type: ignore[union-attr]
    else:
        with open(path_or_file, "w", encoding="utf-8", newline="\n") as out:  # type: ignore
            out.write(text)


class _Reader:
    def __init__(self, text: str, source: str) -> None:
        self.lines = text.splitlines()
        self.at = 0
        self.source = source

    def fields(self, what: str) -> List[str]:
        while self.at < len(self.lines) and not self.lines[self.at].strip():
            self.at += 1
        if self.at == len(self.lines):
            raise ValueError(f"{self.source}: the file ends where {what} should be")
        self.at += 1
        return self.lines[self.at - 1].split()

    def fail(self, why: str) -> ValueError:
        return ValueError(f"{self.source}, line {self.at}: {why}")

    def count(self, text: str, what: str) -> int:
        if not text.isdigit():
            raise self.fail(f"{what} {text!r} is not a count")
        return int(text)


def read_jkl(path_or_file: PathOrFile) -> Cache:
    """The cache that a jkl file holds, from a path or an open text file:
    names as strings, parent sets in the file's order. Raises ValueError,
    naming the line, for a file that does not follow the format.

    >>> import io, tarnlow
    >>> tarnlow.read_jkl(io.StringIO("1\\nx 2\\n-1.25 0\\n-2 1 y\\n"))
    {'x': [(-1.25, ()), (-2.0, ('y',))]}
    """
    if hasattr(path_or_file, "read"):
        text = path_or_file.read()  # type: ignore[union-attr]
        source = str(getattr(path_or_file, "name", "the file"))
    else:
        with open(path_or_file, encoding="utf-8") as given:  # type: ignore[arg-type]
            text = given.read()
        source = os.fspath(path_or_file)  # type: ignore[arg-type]
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    reader = _Reader(text, source)
    first = reader.fields("the number of variables")
    if len(first) != 1:
        raise reader.fail("the first line must hold the number of variables alone")
    cache: Cache = {}
    for _ in range(reader.count(first[0], "the number of variables")):
        head = reader.fields("a line NAME COUNT")
        if len(head) != 2:
            raise reader.fail(f"expected NAME COUNT, got {' '.join(head)!r}")
        name, count = head[0], reader.count(head[1], "the count of sets")
        if name in cache:
            raise reader.fail(f"variable {name!r} is listed twice")
        kept: List[Tuple[float, Tuple[Hashable, ...]]] = []
        for _ in range(count):
            fields = reader.fields(f"a parent set of {name!r}")
            try:
                score = float(fields[0])
            except ValueError:
                raise reader.fail(f"{fields[0]!r} is not a score") from None
            size = reader.count(fields[1], "the number of parents") if len(fields) > 1 else -1
            if size != len(fields) - 2:
                raise reader.fail(f"expected SCORE K and K parents, got {' '.join(fields)!r}")
            kept.append((score, tuple(fields[2:])))
        cache[name] = kept
    if reader.at < len(reader.lines) and any(s.strip() for s in reader.lines[reader.at:]):
        reader.at += 1
        raise reader.fail("text after the last variable's sets")
    return cache
