#!/usr/bin/env bash
# Runs the package's tests and its docstring examples against the copy
# installed by install.sh, from a directory outside the source tree.
#   test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
cd "$work"
python=$work/venv/bin/python
"$python" -m pytest -p no:cacheprovider -q "$source_dir/python/tests"
# tarnlow.pgmpy needs pgmpy to import; its example is the README's.
"$python" -m pytest -p no:cacheprovider -q --doctest-modules --pyargs tarnlow \
  --ignore-glob='*/tarnlow/pgmpy.py' --ignore-glob='*/tarnlow/_pgmpy_search.py'
