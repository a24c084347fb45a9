"""A planted fault for the type check: a str returned as an int."""


def count() -> int:
    return "three"
