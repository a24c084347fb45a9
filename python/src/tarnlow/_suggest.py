"""The "did you mean" part of an unknown column's error: the column whose
name is nearest to the one given, found by the rule tarnlow-score uses."""

from __future__ import annotations

from typing import Hashable, Iterable, List, Optional

# Names longer than this are suggested only when they differ in case or in
# spaces around them, so that a long name costs no quadratic comparison.
_COMPARED_LIMIT = 256


def _comparable(name: str) -> str:
    return name.strip(" ").lower()


def _edit_distance(a: str, b: str) -> int:
    """Edits (insertions, deletions, substitutions) from `a` to `b`."""
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
            diagonal = above
    return row[len(b)]


def did_you_mean(name: object, names: Iterable[Hashable]) -> str:
    """``"; did you mean 'X'?"`` for the column named nearest to `name`:
    the same but for case and spaces around it, or a few edits away (fewer
    than half its length); empty when none is near or `name` is no string.
    """
    if not isinstance(name, str):
        return ""
    wanted = _comparable(name)
    columns: List[Hashable] = list(names)
    best: Optional[int] = None
    best_distance = 0
    for position, column in enumerate(columns):
        if not isinstance(column, str):
            continue
        candidate = _comparable(column)
        distance = 0
        if candidate != wanted:
            longer = max(len(candidate), len(wanted))
            shorter = min(len(candidate), len(wanted))
            if longer > _COMPARED_LIMIT or 2 * (longer - shorter) >= longer:
                continue
            distance = _edit_distance(wanted, candidate)
            if 2 * distance >= longer:
                continue
        if best is None or distance < best_distance:
            best, best_distance = position, distance
    if best is None:
        return ""
    cell = str(columns[best])
    leading, trailing = cell.startswith(" "), cell.endswith(" ")
    spaces = ""
    if leading or trailing:
        which = ("leading and trailing spaces" if leading and trailing
                 else "a leading space" if leading else "a trailing space")
        spaces = f" (column {best + 1}, with {which})"
    return f"; did you mean {cell!r}{spaces}?"
