#!/usr/bin/env bash
# The R package as CI takes it: built from this checkout by r/build.sh,
# checked by R CMD check (which runs its tests), failing on an ERROR or a
# WARNING, and installed into WORK_DIR/library for the tests that use it.
#   run.sh SOURCE_DIR WORK_DIR R
set -euo pipefail
source_dir=$1 work=$2 r=$3

rm -rf "$work"
mkdir -p "$work/library"
tarball=$(R="$r" "$source_dir/r/build.sh" "$work")
echo "built $tarball"

# The check reads the index of R's package repository for its dependency
# checks: here it reads an empty local one instead of the network.
mkdir -p "$work/repository/src/contrib"
: > "$work/repository/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = \"file://$work/repository\"))" > "$work/profile.R"
# Without knitr and markdown the vignette was not built: the check leaves
# it out (CI installs both and checks it).
check_flags=(--no-manual)
if ! "$r" --vanilla --slave -e \
  'quit(status = !all(vapply(c("knitr", "markdown"), requireNamespace, NA, quietly = TRUE)))'; then
  echo "knitr or markdown is not installed: the vignette is not checked"
  check_flags+=(--ignore-vignettes)
fi
(cd "$work" && R_PROFILE="$work/profile.R" "$r" CMD check "${check_flags[@]}" "$tarball") \
  > "$work/check.log" 2>&1 || true
status=$(grep '^Status:' "$work/check.log" || echo "Status: no status line")
cat "$work/check.log"
if [[ "$status" == *ERROR* || "$status" == *WARNING* || "$status" == *"no status"* ]]; then
  echo "R CMD check failed: $status"
  exit 1
fi

"$r" CMD INSTALL -l "$work/library" "$tarball"
echo "R CMD check: $status"
