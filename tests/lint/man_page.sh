#!/usr/bin/env bash
# The committed manual page of tarnlow-score is what docs/man_page.py
# writes from docs/tarnlow-score.md, and groff reads it without a warning.
#   man_page.sh PYTHON GROFF SOURCE_DIR
set -euo pipefail
python=$1 groff=$2 source_dir=$3
docs=$source_dir/docs
if ! "$python" "$docs/man_page.py" "$docs/tarnlow-score.md" | cmp -s - "$docs/tarnlow-score.1"; then
  echo "docs/tarnlow-score.1 is not what docs/man_page.py writes from docs/tarnlow-score.md;"
  echo "run: python3 docs/man_page.py docs/tarnlow-score.md > docs/tarnlow-score.1"
  exit 1
fi
warnings=$("$groff" -man -Tutf8 -ww -z "$docs/tarnlow-score.1" 2>&1)
if [[ -n "$warnings" ]]; then
  echo "groff warns on docs/tarnlow-score.1:"
  echo "$warnings"
  exit 1
fi
echo "docs/tarnlow-score.1 is current and clean"
