"""The worked example for exact learners runs and finds the network its
data were drawn from (its own assertions check the arcs and scores)."""

import pathlib
import runpy


def test_the_exact_learning_example_runs(capsys):
    example = pathlib.Path(__file__).resolve().parents[2] / "examples/python/exact_learning.py"
    runpy.run_path(str(example), run_name="__main__")
    out = capsys.readouterr().out
    assert "bic: optimal network" in out
    assert out.rstrip().endswith("both networks are the true one's equivalence class")
