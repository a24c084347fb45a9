#!/usr/bin/env bash
# Builds the Python package's wheel from a copy of python/ (so that the
# source tree is left untouched) and installs it into a fresh virtual
# environment with the system's site packages (numpy, pandas, Dask).
#   install.sh PYTHON SOURCE_DIR WORK_DIR CMAKE
set -euo pipefail
python=$1 source_dir=$2 work=$3
export CMAKE=$4
rm -rf "$work"
mkdir -p "$work"
cp -r "$source_dir/python" "$work/src"
rm -rf "$work/src/build" "$work/src/dist" "$work/src"/src/*.egg-info
# The copy is not beside the project's sources: name them.
export TARNLOW_SOURCE_DIR=$source_dir
"$python" -m build --no-isolation --wheel --outdir "$work/dist" "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps --disable-pip-version-check \
  "$work"/dist/tarnlow-*.whl
