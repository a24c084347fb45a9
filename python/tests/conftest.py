"""Shared data for the tests of the installed tarnlow package."""

import pathlib

import pandas as pd
import pytest

# The tests read the project's data files; the package under test is the
# installed one, never the sources beside them.
ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def titanic():
    return pd.read_csv(ROOT / "examples" / "data" / "titanic.csv")
