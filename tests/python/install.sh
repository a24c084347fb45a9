#!/usr/bin/env bash
# Builds the Python package's sdist from a copy of python/ (so that the
# source tree is left untouched), then its wheel from the sdist alone, as a
# user who downloads the sdist builds it, and installs the wheel into a
# fresh virtual environment with the system's site packages (numpy, pandas,
# Dask).
#   install.sh PYTHON SOURCE_DIR WORK_DIR CMAKE
set -euo pipefail
python=$1 source_dir=$2 work=$3
export CMAKE=$4
rm -rf "$work"
mkdir -p "$work"
cp -r "$source_dir/python" "$work/src"
rm -rf "$work/src/build" "$work/src/dist" "$work/src"/src/*.egg-info
# The copy is not beside the project's sources: name them for the sdist.
TARNLOW_SOURCE_DIR=$source_dir "$python" -m build --no-isolation --sdist --outdir "$work/dist" \
  "$work/src"
mkdir -p "$work/sdist"
tar -xzf "$work"/dist/tarnlow-*.tar.gz -C "$work/sdist"
# The wheel sees only what the sdist holds.
(unset TARNLOW_SOURCE_DIR
  "$python" -m build --no-isolation --wheel --outdir "$work/dist" "$work"/sdist/tarnlow-*/)
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps --disable-pip-version-check \
  "$work"/dist/tarnlow-*.whl
