#!/usr/bin/env bash
# Installs bnlearn from its source release into WORK_DIR/library, for the
# tests that run its searches with tarnlow's score; an install already there
# from the same tarball is kept, so later runs reuse it.
#   install_bnlearn.sh TARBALL WORK_DIR R
# Exits 77 (skipped) when TARBALL is absent, as in a clone without
# ../shared/peers.
set -euo pipefail
tarball=$1 work=$2 r=$3

if [[ ! -f "$tarball" ]]; then
  echo "skipped: $tarball not found (the peers folder is absent)"
  exit 77
fi
stamp=$work/library/bnlearn.stamp
sum=$(cksum < "$tarball")
if [[ -f "$stamp" && "$(cat "$stamp")" == "$sum" && -f "$work/library/bnlearn/DESCRIPTION" ]]; then
  echo "bnlearn already installed in $work/library from $tarball"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work/staging"
"$r" CMD INSTALL --no-docs --no-html -l "$work/staging" "$tarball" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "R CMD INSTALL $tarball failed"
  exit 1
}
mv "$work/staging" "$work/library"
echo "$sum" > "$stamp"
echo "installed bnlearn from $tarball into $work/library"
