#!/usr/bin/env bash
# Builds the R source package from a checkout:
#   r/build.sh OUTDIR
# writes OUTDIR/tarnlow_<version>.tar.gz and prints its path. The package is
# this folder plus the library's own sources (src/, include/tarnlow.h) under
# its src/tarnlow/, and the Titanic data and the table of family faults for
# its tests; the version is the project's, from the top-level CMakeLists.txt.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
mkdir -p "$1"
out=$(cd "$1" && pwd)
r=${R:-R}

version=$(sed -n '/^project(/,/)/p' "$root/CMakeLists.txt" |
  grep -o 'VERSION [0-9][0-9.]*' | head -n 1 | cut -d ' ' -f 2)
if [[ -z "$version" ]]; then
  echo "$0: no VERSION in the project() call of $root/CMakeLists.txt" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
package=$stage/tarnlow
mkdir -p "$package"
# The package's own files; what .Rbuildignore names stays out of the tarball.
(cd "$here" && tar -cf - --exclude=./src/tarnlow --exclude='*.o' --exclude='*.so' \
  --exclude=./src/Makevars .) | (cd "$package" && tar -xf -)

# The library's sources, whatever files and folders they are today.
lib=$package/src/tarnlow
mkdir -p "$lib"
(cd "$root/src" && find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
  tar -cf - --null -T -) | (cd "$lib" && tar -xf -)
cp "$root/include/tarnlow.h" "$lib/"
mkdir -p "$package/inst/extdata"
cp "$root/examples/data/titanic.csv" "$package/inst/extdata/"
# The faults of a family and their wording, which every host's tests share.
cp "$root/tests/data/family_errors.txt" "$package/inst/extdata/"
# The suggestions for unknown columns' names, shared with the other hosts.
cp "$root/tests/data/column_suggestions.txt" "$package/inst/extdata/"
# The jkl files that both hosts' readers refuse or read alike.
cp "$root/tests/data/jkl_cases.txt" "$package/inst/extdata/"
sed -i "s/^Version:.*/Version: $version/" "$package/DESCRIPTION"
# news(package = "tarnlow") reads the project's list of changes.
"$r" --vanilla --slave -f "$here/news_rd.R" --args "$root/NEWS.md" "$package/inst/NEWS.Rd" \
  "$version"

# The vignette is built with knitr and markdown; without them the tarball
# holds its source only.
flags=(--no-manual)
if ! "$r" --vanilla --slave -e \
  'quit(status = !all(vapply(c("knitr", "markdown"), requireNamespace, NA, quietly = TRUE)))'; then
  echo "$0: knitr or markdown is not installed: the vignette is left unbuilt" >&2
  flags+=(--no-build-vignettes)
fi
(cd "$out" && "$r" CMD build "${flags[@]}" "$package" >&2)
tarball=$out/tarnlow_$version.tar.gz
if [[ ! -f "$tarball" ]]; then
  echo "$0: R CMD build wrote no $tarball" >&2
  exit 1
fi
echo "$tarball"
