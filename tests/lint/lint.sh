#!/usr/bin/env bash
# One lint tool over the project's files of its kind, for ctest (label lint).
#
# usage: lint.sh KIND TOOL SOURCE_DIR [--fault CODE FILE]
#   KIND   clang-format (C and C++ files), shellcheck (shell scripts),
#          flake8 or mypy (the Python package, python/src/tarnlow)
#   TOOL   the tool's path
#   --fault CODE FILE  check the checker instead: TOOL must reject FILE,
#          which has a planted fault, and name CODE in what it prints
# The files are found when the test runs, so that a new file is checked
# without reconfiguring; build trees, caches and the planted faults are not
# the project's sources.
set -euo pipefail
kind=$1 tool=$2 source_dir=$3
shift 3

# Runs the tool on the files given; prints its findings.
run() {
  case $kind in
    clang-format) "$tool" --dry-run -Werror "$@" ;;
    shellcheck) "$tool" "$@" ;;
    flake8) "$tool" --max-line-length=100 "$@" ;;
    # Run from python/, so that the package's own configuration applies; the
    # cache goes to the build tree, never the sources.
    mypy) (cd "$source_dir/python" && "$tool" --cache-dir="${TARNLOW_LINT_CACHE:-/dev/null}" "$@") ;;
    *) echo "lint.sh: unknown kind $kind" >&2; exit 2 ;;
  esac
}

if [ "${1:-}" = --fault ]; then
  code=$2 file=$3
  if output=$(run "$file" 2>&1); then
    echo "$output"
    echo "lint: $kind accepted $file, which has a planted fault ($code)"
    exit 1
  fi
  echo "$output"
  if ! grep -q -- "$code" <<<"$output"; then
    echo "lint: $kind rejected $file without naming its planted fault ($code)"
    exit 1
  fi
  exit 0
fi

# Every regular file of the tree outside build trees, caches, virtual
# environments and the planted faults, NUL-separated.
tree_files() {
  find "$source_dir" \( -type d \( -name '.git' -o -name 'build*' -o -name '__pycache__' \
    -o -name '.mypy_cache' -o -name 'venv' -o -name '*.egg-info' \) \
    -o -path "$source_dir/tests/lint/faults" \) -prune -o -type f -print0
}

files=()
case $kind in
  clang-format)
    while IFS= read -r -d '' file; do
      case $file in *.c | *.h | *.cpp | *.hpp) files+=("$file") ;; esac
    done < <(tree_files)
    ;;
  shellcheck)
    # Scripts by name, and those without an extension (.ci/run, the R
    # package's configure) by their interpreter line.
    while IFS= read -r -d '' file; do
      case $file in
        *.sh) files+=("$file") ;;
        */*.*) ;;
        *) head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)' && files+=("$file") ;;
      esac
    done < <(tree_files)
    ;;
  flake8) files=("$source_dir/python/src/tarnlow") ;;
  mypy) files=(src/tarnlow) ;;
esac
if [ ${#files[@]} -eq 0 ]; then
  echo "lint: no files for $kind under $source_dir"
  exit 1
fi
if ! run "${files[@]}"; then
  echo "lint: $kind found faults in the files above"
  exit 1
fi
echo "lint: $kind: ${#files[@]} path(s) clean"
